/*
 * Builds the service's log lines as UTF-16 text and returns them; writing them out is left to the
 * caller. Each line begins with the same prefix. Signed figures go through Itow, while counts and
 * process ids go through Number, which takes 64-bit unsigned values.
 */
#include "service/report.h"

#include "platform/text.h"
#include "store/settings.h"

namespace service {

namespace {

constexpr std::u16string_view kPrefix = u"Vorlane: ";

// Counts and ids, which may pass what Itow holds.
std::u16string Number(std::uint64_t value) {
    std::u16string digits;
    // The body runs before the test so that 0 gives "0". Each digit goes in front of the earlier
    // ones: 42 yields "2", then "42".
    do {
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + value % 10));
        value /= 10;
    } while (value != 0);
    return digits;
}

// "1 exception", "2 exceptions".
std::u16string Counted(std::uint64_t count, std::u16string_view one, std::u16string_view many) {
    // Only 1 takes the singular, so an empty list reads "0 exceptions".
    return Number(count) + u" " + std::u16string(count == 1 ? one : many);
}

}  // namespace

std::u16string StartLine(std::u16string_view device, std::int32_t seconds, std::size_t exceptions,
                         std::uint32_t watched) {
    return std::u16string(kPrefix) + u"started on the device in " + std::u16string(device) + u": period " +
           platform::Itow(seconds) + u" s, " + Counted(exceptions, u"exception", u"exceptions") + u", " +
           Counted(watched, u"watched program", u"watched programs");
}

std::u16string RejectedPeriodLine(std::int32_t seconds) {
    return std::u16string(kPrefix) + u"the period of " + platform::Itow(seconds) + u" s is outside " +
           platform::Itow(store::kServicePeriod.least) + u".." + platform::Itow(store::kServicePeriod.most) + u" s: ending";
}

std::u16string CycleLine(const Cleaning& cleaning) {
    const std::u16string tool(cleaning.tool);
    // Without a second figure the tool never ran, so the line leaves out the first figure too.
    // Returning here also guarantees that cleaning.after holds a value where it is read below.
    if (!cleaning.after) return std::u16string(kPrefix) + u"could not start " + tool + u": ending";
    return std::u16string(kPrefix) + u"ran " + tool + u": free memory " + platform::Itow(cleaning.before) + u" KB before, " +
           platform::Itow(*cleaning.after) + u" KB after";
}

std::u16string TerminatedLine(std::u16string_view name, std::uint32_t pid) {
    return std::u16string(kPrefix) + u"terminated " + std::u16string(name) + u" (pid " + Number(pid) +
           u"), which did not own the foreground window";
}

}  // namespace service
