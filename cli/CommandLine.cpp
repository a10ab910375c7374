/*
 * Turns the program's arguments into a filled TCliOptions, or into one message saying why they are
 * refused. A single option table feeds the Qt parser, the check that runs before it and the name
 * list for --help, so the three agree on what exists. ParseCommandLine first walks the raw
 * arguments to word the common mistakes itself, then lets Qt parse, settles on one action, and
 * last checks the remaining options against that action and each other. Names from subjects files
 * are appended to those given directly. After a refusal the options may be half filled and must
 * not be used.
 */
#include "CommandLine.h"

#include <QCommandLineParser>
#include <QFile>
#include <QStringDecoder>
#include <algorithm>
#include <iterator>

#include "ConsoleTexts.h"
#include "Exceptions.h"

namespace {
// Names are kept without dashes. The strings are pointed to, not copied, so they must live as long
// as the table.
struct TOptionSpec {
    const char* Name;
    const char* Value;           // nullptr for a switch
    const char* Short = nullptr; // sqlcmd's letter for the same thing
};

// English names, as the platform's tools and scripts are written; --help describes them.
// Each pass's action comes from its row of the passes' table, after --preview.
const std::vector<TOptionSpec>& Options() {
    // Built once, on first use, and not changed after that, which is why Find can hand out
    // pointers into it.
    static const std::vector<TOptionSpec> options = [] {
        std::vector<TOptionSpec> all{{"list", nullptr}, {"preview", "pass"}};
        for (const TPassDef& pass : PassDefs())
            all.push_back({pass.Command, nullptr});
        const TOptionSpec rest[] = {
            {"restore", "file", "i"},
            {"csv", "file"},
            {"save-script", "file"},
            {"dsn", "name"},
            {"server", "server", "S"},
            {"port", "port"},
            {"database", "database", "d"},
            {"user", "user", "U"},
            {"password-env", "name"},
            {"password-stdin", nullptr},
            {"trusted", nullptr, "E"},
            {"timeout", "seconds"},
            {"backup-dir", "folder"},
            {"quiet", nullptr},
            {"yes", nullptr},
            {"help", nullptr},
            {"version", nullptr},
            {"subject", "name"},
            {"subjects-file", "file"},
        };
        all.insert(all.end(), std::begin(rest), std::end(rest));
        return all;
    }();
    return options;
}

// Short names are sqlcmd's and case matters, as there: -d is the database, -D is not.
const TOptionSpec* Find(const QString& name) {
    // Takes the bare name, without dashes or "=value". "database" and "d" give the same row, so a
    // caller that reports Name shows the long form whichever was typed.
    for (const TOptionSpec& o : Options())
        if (name == QLatin1String(o.Name) || (o.Short && name == QLatin1String(o.Short)))
            return &o;
    return nullptr;
}

std::string Text(const QString& s) {
    return s.toStdString();
}
} // namespace

std::vector<std::string> CliOptionNames() {
    std::vector<std::string> names;
    for (const TOptionSpec& o : Options())
        names.emplace_back(o.Name);
    return names;
}

bool ReadSubjectsFile(const std::string& path, std::vector<std::string>& subjects,
                      std::string& error) {
    // Names are added to what subjects already holds. The checks on reading and encoding come
    // before the first name is added, so a file refused by them leaves the list as it was.
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        error = FormatText(kSubjectsFileUnreadableText, {path, Text(file.errorString())});
        return false;
    }
    QByteArray bytes = file.readAll();
    // readAll returns what it got even when reading broke off, so only the file's error state
    // tells a short list from a whole one.
    if (file.error() != QFileDevice::NoError) {
        error = FormatText(kSubjectsFileUnreadableText, {path, Text(file.errorString())});
        return false;
    }
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    // A file in a code page would name partners that are nowhere, or the wrong ones.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Decoding happens on conversion to QString; with auto here, hasError below would be asked
    // before a byte was decoded.
    const QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        error = FormatText(kSubjectsFileNotUtf8Text, {path});
        return false;
    }
    // The list may already hold names from --subject or an earlier file, so an empty file shows as
    // no growth: with 2 names before and only blank lines here, the size stays 2 and the file is
    // refused.
    const size_t before = subjects.size();
    for (QString line : text.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // Trimming only tests for a blank line. The name keeps its outer spaces, because it is
        // later compared exactly with the listing's text.
        if (!line.trimmed().isEmpty())
            subjects.push_back(Text(line));
    }
    if (subjects.size() == before) {
        error = FormatText(kSubjectsFileEmptyText, {path});
        return false;
    }
    return true;
}

bool ParseCommandLine(const QStringList& arguments, TCliOptions& options, std::string& error) {
    QCommandLineParser parser;
    // "-list" reads as "--list", as many Windows tools take it, not as -l -i -s -t.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Qt learns the options from the same table that Find searches, so a new row is known to both.
    for (const TOptionSpec& o : Options()) {
        QStringList names{QString::fromLatin1(o.Name)};
        if (o.Short)
            names << QString::fromLatin1(o.Short);
        QCommandLineOption option(names);
        if (o.Value)
            option.setValueName(QString::fromLatin1(o.Value));
        // -h and -? exist only here, not in the table, so the check below has to let them through
        // by name.
        if (std::string(o.Name) == "help")
            option = QCommandLineOption(
                QStringList{QStringLiteral("help"), QStringLiteral("h"), QStringLiteral("?")});
        parser.addOption(option);
    }
    // The parser's own wording is English: the cases it refuses are named here.
    for (int i = 1; i < arguments.size(); ++i) {
        // Example: "--port=1433" becomes "port=1433" with the name "port" and carries its own
        // value; "-d Main" becomes "d", and "Main" is stepped over as its value.
        QString a = arguments[i];
        if (!a.startsWith(QLatin1Char('-')) || a == QLatin1String("-") || a == QLatin1String("--"))
            continue;
        a = a.mid(a.startsWith(QLatin1String("--")) ? 2 : 1);
        const QString name = a.section(QLatin1Char('='), 0, 0);
        const TOptionSpec* spec = Find(name);
        // sqlcmd's -P puts the password where every user of the machine can read it.
        if (name == QLatin1String("P")) {
            error = kPasswordOptionText;
            return false;
        }
        if (!spec && name != QLatin1String("h") && name != QLatin1String("?")) {
            error = FormatText(kUnknownOptionText, {Text(arguments[i].section('=', 0, 0))});
            return false;
        }
        // A value is missing only when nothing follows. In "--csv --quiet" the second word is
        // taken as the file's name, as Qt's parser takes it too.
        if (spec && spec->Value && !a.contains(QLatin1Char('=')) && i + 1 == arguments.size()) {
            error = FormatText(kMissingValueText, {"--" + std::string(spec->Name)});
            return false;
        }
        if (spec && !spec->Value && a.contains(QLatin1Char('='))) {
            error = FormatText(kValueNotExpectedText, {"--" + std::string(spec->Name)});
            return false;
        }
        // Without this step the value in "--subject -x" would be looked up as an option and
        // refused.
        if (spec && spec->Value && !a.contains(QLatin1Char('=')))
            ++i; // its value, whatever it looks like
    }
    // parse() reports failure to the caller, where process() would print its own text and end the
    // program.
    if (!parser.parse(arguments)) {
        error = FormatText(kBadCommandLineText, {Text(parser.errorText())});
        return false;
    }
    if (!parser.positionalArguments().isEmpty()) {
        error = FormatText(kArgumentNotExpectedText, {Text(parser.positionalArguments()[0])});
        return false;
    }
    // Help, then version, win over any action beside them and return before the actions are
    // counted, so "--help" alone is not refused for naming none.
    if (parser.isSet(QStringLiteral("help"))) {
        options.Action = TCliAction::Help;
        return true;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        options.Action = TCliAction::Version;
        return true;
    }
    // Each action counts once however often it is repeated. The message names the first two in
    // this list's order, not as typed: "--restore f --list" is told as "--list, --restore".
    std::vector<std::string> actions;
    std::vector<const char*> names{"list", "preview"};
    for (const TPassDef& pass : PassDefs())
        names.push_back(pass.Command);
    names.push_back("restore");
    for (const char* name : names)
        if (parser.isSet(QString::fromLatin1(name)))
            actions.push_back(std::string("--") + name);
    if (actions.empty()) {
        error = kNoActionText;
        return false;
    }
    if (actions.size() > 1) {
        error = FormatText(kSeveralActionsText, {actions[0] + ", " + actions[1]});
        return false;
    }
    // Gives an empty string for an option that was not given and the last value for a repeated
    // one.
    const auto value = [&](const char* name) {
        return Text(parser.value(QString::fromLatin1(name)));
    };
    const auto set = [&](const char* name) { return parser.isSet(QString::fromLatin1(name)); };
    if (set("list"))
        options.Action = TCliAction::List;
    else if (set("preview")) {
        options.Action = TCliAction::Preview;
        // Short names for the passes, as --help lists them.
        const std::string name = value("preview");
        const auto pass = std::find_if(PassDefs().begin(), PassDefs().end(),
                                       [&](const TPassDef& p) { return name == p.PreviewName; });
        if (pass == PassDefs().end()) {
            error = FormatText(kBadPreviewPassText, {name});
            return false;
        }
        options.Pass = pass->Kind;
    } else if (const auto pass = std::find_if(PassDefs().begin(), PassDefs().end(),
                                              [&](const TPassDef& p) { return set(p.Command); });
               pass != PassDefs().end()) {
        options.Action = TCliAction::Pass;
        options.Pass = pass->Kind;
    } else {
        // Exactly one action is set by now, and the others have been ruled out above, so it is
        // --restore.
        options.Action = TCliAction::Restore;
        options.RestoreFile = value("restore");
    }
    if (set("csv")) {
        if (options.Action != TCliAction::List && options.Action != TCliAction::Preview) {
            error = kCsvOnlyWithListText;
            return false;
        }
        options.Csv = value("csv");
    }
    if (set("save-script")) {
        if (options.Action != TCliAction::Preview) {
            error = kSaveScriptOnlyWithPreviewText;
            return false;
        }
        options.SaveScript = value("save-script");
    }
    if (set("subject") || set("subjects-file")) {
        // Help and version have returned already, so what passes here is a pass or its preview.
        if (options.Action == TCliAction::List || options.Action == TCliAction::Restore) {
            error = kSubjectsOnlyWithPassText;
            return false;
        }
        // values() keeps every repetition, where value() would keep the last. Names are not made
        // unique here; ListedRowsOf drops repeated rows.
        for (const QString& name : parser.values(QStringLiteral("subject"))) {
            if (name.trimmed().isEmpty()) {
                error = kEmptySubjectText;
                return false;
            }
            options.Subjects.push_back(Text(name));
        }
        for (const QString& path : parser.values(QStringLiteral("subjects-file")))
            if (!ReadSubjectsFile(Text(path), options.Subjects, error))
                return false;
    }
    // The data source and the user replace what TLogin starts with only when given; server and
    // database are assigned either way, empty when absent.
    if (set("dsn"))
        options.Login.DataSource = value("dsn");
    options.Login.Server = value("server");
    options.Login.Database = value("database");
    if (set("user"))
        options.Login.User = value("user");
    options.PasswordVariable = value("password-env");
    options.PasswordFromInput = set("password-stdin");
    options.Login.Trusted = set("trusted");
    options.BackupFolder = value("backup-dir");
    options.Yes = set("yes");
    options.Quiet = set("quiet");
    // Two sources for one password exclude each other, and a trusted login excludes a user and
    // both password sources. Short forms count as well: "-E -U x" is reported as --trusted with
    // --user.
    const std::pair<const char*, const char*> conflicts[] = {
        {"password-env", "password-stdin"},
        {"trusted", "user"},
        {"trusted", "password-env"},
        {"trusted", "password-stdin"},
    };
    for (const auto& [a, b] : conflicts)
        if (set(a) && set(b)) {
            error =
                FormatText(kOptionsConflictText, {std::string("--") + a, std::string("--") + b});
            return false;
        }
    if (set("port")) {
        // number turns false for text such as "12a" or a value too big for an int; 0 and 70000
        // convert but fall outside the range.
        bool number = false;
        const int port = parser.value(QStringLiteral("port")).toInt(&number);
        if (!number || port < 1 || port > 65535) {
            error = FormatText(kBadPortText, {value("port")});
            return false;
        }
        // Relies on Login.Server having been filled above; a port written in the server's name and
        // --port may not both be given.
        if (!SplitServerPort(options.Login.Server).second.empty()) {
            error = FormatText(kOptionsConflictText, {kServerWithPortText, "--port"});
            return false;
        }
        options.Login.Port = port;
    }
    if (set("timeout")) {
        bool number = false;
        const int seconds = parser.value(QStringLiteral("timeout")).toInt(&number);
        // Both limits are themselves allowed, and the message quotes them with the text as typed.
        if (!number || seconds < kMinServerWait || seconds > kMaxServerWait) {
            error = FormatText(kBadTimeoutText, {std::to_string(kMinServerWait),
                                                 std::to_string(kMaxServerWait), value("timeout")});
            return false;
        }
        options.Login.Timeout = seconds;
    }
    return true;
}
