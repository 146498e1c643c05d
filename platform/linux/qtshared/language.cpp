#include "platform/linux/qtshared/language.h"

#include <QRegularExpression>
#include <QTranslator>

#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

namespace platform::linux_host::language {

namespace {

// The context of every text in the catalogues.
constexpr const char* kContext = "Vorlane";

// "en" of "en_US.UTF-8", "sr" of "sr@latin"; empty for C and POSIX.
std::string LanguageOf(std::string_view locale) {
    std::string language(locale.substr(0, locale.find_first_of("_.@")));
    for (char& c : language) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (language == "c" || language == "posix") return {};
    return language;
}

// The catalogues loaded so far, by language; null where a language has none. Never freed:
// boxes may still be shown while the process ends.
struct Catalogues {
    std::mutex lock;
    std::map<std::string, std::unique_ptr<QTranslator>, std::less<>> loaded;
};

Catalogues& TheCatalogues() {
    static Catalogues* const catalogues = new Catalogues;
    return *catalogues;
}

const QTranslator* Load(Catalogues& catalogues, const std::string& language) {
    auto found = catalogues.loaded.find(language);
    if (found != catalogues.loaded.end()) return found->second.get();
    std::unique_ptr<QTranslator> translator;
    for (const auto& folder : Folders()) {
        auto candidate = std::make_unique<QTranslator>();
        if (candidate->load(QString::fromStdString((folder / CatalogueName(language)).string()))) {
            translator = std::move(candidate);
            break;
        }
    }
    return catalogues.loaded.emplace(language, std::move(translator)).first->second.get();
}

// The chosen language's catalogue, loaded once; null when it has none.
const QTranslator* Catalogue(Catalogues& catalogues) {
    return Load(catalogues, Chosen(Wanted(std::getenv), Folders()));
}

QString Lookup(const QTranslator& catalogue, const QString& text) {
    return catalogue.translate(kContext, text.toUtf8().constData());
}

const QRegularExpression& Digits() {
    static const QRegularExpression digits(QStringLiteral("-?[0-9]+"));
    return digits;
}

// The text with its numbers (signed) as %1, %2 ... in their order, and the numbers.
QString Numbered(const QString& text, QStringList& numbers) {
    QString pattern;
    qsizetype from = 0;
    for (auto match = Digits().globalMatch(text); match.hasNext();) {
        const auto number = match.next();
        numbers.push_back(number.captured());
        pattern += text.mid(from, number.capturedStart() - from) + QLatin1Char('%') + QString::number(numbers.size());
        from = number.capturedEnd();
    }
    return pattern + text.mid(from);
}

}  // namespace

std::vector<std::string> Wanted(const Variable& variable) {
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = variable(name);
        if (value == nullptr || *value == '\0') continue;
        std::vector<std::string> languages;
        std::string_view rest(value);
        for (;;) {
            const auto colon = rest.find(':');
            if (std::string language = LanguageOf(rest.substr(0, colon)); !language.empty()) {
                languages.push_back(std::move(language));
            }
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
        return languages;
    }
    return {};
}

std::vector<std::filesystem::path> Folders() {
    std::vector<std::filesystem::path> folders;
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        // A device's programs keep them beside themselves; the package's programs, in
        // <prefix>/lib/vorlane, find them in <prefix>/share/vorlane wherever the prefix is.
        folders.push_back(program.parent_path() / "translations");
        folders.push_back(program.parent_path().parent_path().parent_path() / "share" / "vorlane" / "translations");
    }
    folders.emplace_back(VORLANE_TRANSLATIONS_DIR);
    return folders;
}

std::string CatalogueName(std::string_view language) { return "vorlane_" + std::string(language) + ".qm"; }

std::string Chosen(const std::vector<std::string>& wanted, const std::vector<std::filesystem::path>& folders) {
    for (const std::string& language : wanted) {
        if (language == kSourceLanguage) return language;
        for (const auto& folder : folders) {
            std::error_code error;
            if (std::filesystem::is_regular_file(folder / CatalogueName(language), error)) return language;
        }
    }
    return std::string(kSourceLanguage);
}

// The text's translation as a whole, or with its numbers as arguments; empty when the
// catalogue has neither.
QString Whole(const QTranslator& catalogue, const QString& text) {
    if (QString translation = Lookup(catalogue, text); !translation.isEmpty()) return translation;
    QStringList numbers;
    const QString pattern = Numbered(text, numbers);
    if (numbers.isEmpty()) return {};
    QString translation = Lookup(catalogue, pattern);
    for (const QString& number : numbers) translation = translation.arg(number);
    return translation;
}

bool EndsAPiece(QChar c) { return c == u'.' || c == u'!' || c == u'?' || c == u':' || c == u' '; }

// A text that a program puts together from texts of its own (a reason after a sentence, a
// path after a label) is translated piece by piece: the longest leading piece that the
// catalogue knows, ending at a sentence's or a word's end, then the rest in the same way.
// What no catalogue knows is kept as it is.
QString Pieces(const QTranslator& catalogue, const QString& text) {
    if (QString translation = Whole(catalogue, text); !translation.isEmpty()) return translation;
    for (qsizetype end = text.size() - 1; end > 0; --end) {
        if (!EndsAPiece(text[end - 1])) continue;
        if (QString head = Whole(catalogue, text.left(end)); !head.isEmpty()) {
            return head + Pieces(catalogue, text.mid(end));
        }
    }
    return text;
}

QString Translated(const QString& text) {
    Catalogues& catalogues = TheCatalogues();
    const std::lock_guard guard(catalogues.lock);
    const QTranslator* catalogue = Catalogue(catalogues);
    if (catalogue == nullptr || text.isEmpty()) return text;
    return Pieces(*catalogue, text);
}

}  // namespace platform::linux_host::language
