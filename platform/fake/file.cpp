/*
 * Keeps the fake device's files as a tree of named nodes and answers file searches from it. Tests
 * add paths, which builds the tree; FindFirstFile walks to a folder, copies its matching children
 * into a handle, and FindNextFile hands them out one by one. The tree is shared device state, read
 * and changed under the device's lock, while a search already begun needs only its own copy. The
 * module's file name and the desktop applications are plain values that tests set.
 */
#include "platform/file.h"

#include "platform/fake/state.h"
#include "platform/handle_members.h"
#include "platform/module.h"
#include "platform/text.h"

namespace platform {

// The matches are collected when the enumeration starts.
struct FindImpl {
    std::vector<FindData> matches;
    // Index of the match to hand out next; equal to the number of matches once the search is used
    // up.
    std::size_t next = 0;
};

// Must be declared before anything instantiates HandleEvents for this type, so it stands ahead of
// the Handle instantiation.
template <>
struct HandleEvents<FindImpl> : fake::detail::CountedHandle<FindImpl> {};

template class Handle<FindImpl>;

}  // namespace platform

namespace {

using fake::detail::Device;
using fake::detail::Fold;
using fake::detail::Node;
using fake::detail::NodeKind;

std::uint32_t Attributes(NodeKind kind) {
    switch (kind) {
        case NodeKind::Directory: return platform::FILE_ATTRIBUTE_DIRECTORY;
        case NodeKind::Link: return platform::FILE_ATTRIBUTE_REPARSE_POINT;
        case NodeKind::File: break;
    }
    return platform::FILE_ATTRIBUTE_NORMAL;
}

// Takes one step down the tree for each part, by folded name, as Child stores them. A path without
// parts gives the root. The caller holds the lock, and the pointer leads into the tree itself.
const Node* FindNode(const Device& device, std::u16string_view path) {
    const Node* node = &device.files;
    for (const std::u16string& part : fake::detail::SplitPath(path)) {
        const auto it = node->children.find(Fold(part));
        if (it == node->children.end()) return nullptr;
        node = it->second.get();
    }
    return node;
}

// Finds or makes the child. Adding the same path again with the same kind changes nothing, and the
// first spelling of the name stays.
Node& Child(Node& parent, const std::u16string& name, NodeKind kind) {
    if (parent.kind != NodeKind::Directory) fake::detail::Fail("a file path runs through a file or link");
    auto& slot = parent.children[Fold(name)];
    if (!slot) slot = std::make_unique<Node>(Node{name, kind, {}});
    if (slot->kind != kind) fake::detail::Fail("a device path was added as two different kinds");
    return *slot;
}

// Missing parents are made as directories: adding \Windows\a.exe as a file first makes the
// directory Windows, then the file a.exe in it.
void Add(std::u16string_view path, NodeKind kind) {
    if (!path.starts_with(u'\\')) fake::detail::Fail("device paths are absolute");
    const std::vector<std::u16string> parts = fake::detail::SplitPath(path);
    if (parts.empty()) fake::detail::Fail("the device root cannot be added");
    auto lock = fake::detail::Lock();
    Node* node = &fake::detail::State().files;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) node = &Child(*node, parts[i], NodeKind::Directory);
    Child(*node, parts.back(), kind);
}

}  // namespace

namespace platform {

// The last backslash splits folder from mask: \Windows\*.exe looks in \Windows for *.exe. With no
// such folder or no match there is no handle, and data is left as it was.
std::optional<FindHandle> FindFirstFile(std::u16string_view pattern, FindData& data) {
    const std::size_t slash = pattern.rfind(u'\\');
    if (slash == std::u16string_view::npos) fake::detail::Fail("FindFirstFile needs a device path");
    const std::u16string_view mask = pattern.substr(slash + 1);
    auto impl = std::make_unique<FindHandle::Impl>();
    {
        auto lock = fake::detail::Lock();
        const Node* folder = FindNode(fake::detail::State(), pattern.substr(0, slash));
        if (!folder || folder->kind != NodeKind::Directory) return std::nullopt;
        for (const auto& entry : folder->children) {
            const Node& child = *entry.second;
            if (platform::MatchesMask(mask, child.name)) impl->matches.push_back({Attributes(child.kind), child.name});
        }
    }
    if (impl->matches.empty()) return std::nullopt;
    FindHandle find(std::move(impl));
    // Fills data with the first match and moves the handle on, so the caller's first FindNextFile
    // gives the second match.
    FindNextFile(find, data);
    return find;
}

bool FindNextFile(FindHandle& find, FindData& data) {
    FindHandle::Impl& impl = find.impl();
    if (impl.next >= impl.matches.size()) return false;
    data = impl.matches[impl.next++];
    return true;
}

std::u16string GetModuleFileName() {
    auto lock = fake::detail::Lock();
    return fake::detail::State().moduleFileName;
}

std::vector<std::u16string> DesktopApplications() {
    auto lock = fake::detail::Lock();
    return fake::detail::State().desktopApplications;
}

}  // namespace platform

namespace fake {

void AddFile(std::u16string_view devicePath) { Add(devicePath, detail::NodeKind::File); }

void AddDirectory(std::u16string_view devicePath) { Add(devicePath, detail::NodeKind::Directory); }

void AddLink(std::u16string_view devicePath) { Add(devicePath, detail::NodeKind::Link); }

void SetModuleFileName(std::u16string_view devicePath) {
    auto lock = detail::Lock();
    detail::State().moduleFileName = devicePath;
}

void SetDesktopApplications(std::vector<std::u16string> names) {
    auto lock = detail::Lock();
    detail::State().desktopApplications = std::move(names);
}

}  // namespace fake
