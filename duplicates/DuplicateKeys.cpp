#include "DuplicateKeys.h"

#include <ctime>
#include <memory>

#include "Condition.h"
#include "DataSet.h"
#include "Exceptions.h"
#include "Hdbc.h"
#include "Hstmt.h"
#include "KontOsTable.h"
#include "PassFailures.h"
#include "RestoreScript.h"

const char* const kExistsSql =
    "SELECT Subjekt,Poz,Stevec=Count(*) FROM KontOs GROUP BY Subjekt,Poz HAVING Count(*) > 1";
const char* const kListingSql = "SELECT Subjekt,Poz,Stevec=Count(*) FROM KontOs GROUP BY "
                                "Subjekt,Poz HAVING Count(*) > 1 ORDER BY Subjekt";
const char* const kNoDuplicatesText = "Podvojenih ključev v tabeli Kontaktnih oseb ni!";
const char* const kConfirmRenumberText =
    "Ali res želite, da program sam popravi podvojene ključe v tabeli Kontaktnih oseb?";
const char* const kRenumberDoneText = "Popravljanje podvojenih ključev končano.";
const char* const kConfirmDeleteText =
    "Ali res želite, da program briše podvojene ključe v tabeli Kontaktnih oseb?";
const char* const kDeleteDoneText = "Brisanje podvojenih ključev končano.";
const char* const kRowNotFoundText =
    "Vrstice s ključem (%s, %s) ni bilo mogoče najti v tabeli Kontaktnih oseb; njena pozicija "
    "ni bila spremenjena.";
const char* const kKeyNotNamedText =
    "Ključa (%s, %s) ni mogoče zapisati v pogoj; vrstice s tem ključem niso bile izbrisane.";
const char* const kRowsNotSavedText =
    "Vrstic s ključem (%s, %s) ni mogoče shraniti v varnostno kopijo (%s); niso bile izbrisane.";
const char* const kRenumberProgressText = "Popravljanje podvojenih ključev …";
const char* const kDeleteProgressText = "Brisanje podvojenih ključev …";
const char* const kRenumberCancelledText = "Popravljanje podvojenih ključev prekinjeno.";
const char* const kDeleteCancelledText = "Brisanje podvojenih ključev prekinjeno.";

std::string SubjectQuery(const std::string& subjectCondition) {
    return KontOsSelect(subjectCondition, "Subjekt,Poz");
}

std::string RenumberStatement(int position, const std::string& rowCondition) {
    // At most one row: rows that agree in every compared column each get a number
    // of their own instead of all taking the last one.
    return "UPDATE TOP (1) KontOs SET Poz=" + std::to_string(position) + " WHERE " + rowCondition;
}

std::string DeleteStatement(const std::string& keyCondition) {
    return "DELETE FROM KontOs WHERE " + keyCondition;
}

std::string PairQuery(const std::string& keyCondition) {
    return KontOsSelect(keyCondition);
}

void ListDuplicates(TKontOsObjects& o) {
    o.HasDuplicates = false;
    o.hstmtWork.SetSQL(kExistsSql);
    o.hstmtWork.Execute();
    if (o.hstmtWork.Fetch())
        o.HasDuplicates = true;
    else
        ShowInformation(o.dialogs, kNoDuplicatesText);
    o.hstmtWork.Close();
    o.tKontOsDup.SetSQL(kListingSql);
    o.tKontOsDup.Open();
}

namespace {
// The progress display is begun for a pass and ended however the pass ends.
class TProgressPass {
public:
    TProgressPass(IProgress& progress, const char* label, int total) : progress_(progress) {
        progress_.Begin(label, total);
    }
    ~TProgressPass() { End(); }
    void End() {
        if (open_) {
            open_ = false;
            progress_.End();
        }
    }

private:
    IProgress& progress_;
    bool open_ = true;
};

// How both passes end, however they stopped: the statement closed, the progress
// gone, the closing message, and the pairs listed again.
void EndPass(TKontOsObjects& o, TProgressPass& pass, const std::string& closing) {
    o.hstmtWork.Close();
    pass.End();
    ShowInformation(o.dialogs, closing);
    ListDuplicates(o);
}

// The script is made before the first statement of a pass: a folder that cannot
// take it stops the pass before anything is changed.
std::unique_ptr<TRestoreScript> OpenRestoreScript(TKontOsObjects& o, TRestoreAction action) {
    THdbc& connection = o.hstmtWork.Connection();
    auto script = std::make_unique<TRestoreScript>(o.RestoreFolder, action, connection.DataSource,
                                                   connection.DatabaseName(), std::time(nullptr));
    o.RestoreScript = script->Path();
    return script;
}

// An error that ends a pass the user has stopped is the statement cut short by the
// stop, not a failure to show: the pass ends as stopped. A driver that gave its link
// up over the cancel has its connection torn down here, so that the listing after
// the pass logs in again.
bool StoppedByUser(TKontOsObjects& o, const std::exception& error) {
    if (!o.progress.Cancelled())
        return false;
    // A statement cut short can leave the driver waiting for the server's answer to
    // the cancel (FreeTDS does while Babelfish holds the statement at a lock), and the
    // next statement would fail: the pass ends on a fresh connection instead.
    const auto* e = dynamic_cast<const EODBC*>(&error);
    if (e && !e->OnEnvironment())
        o.hstmtWork.Connection().TearDown();
    else
        DiscardError(error, o.hstmtWork.Connection());
    return true;
}

std::string RowNotFound(const TValue& subject, const TValue& position) {
    return FormatText(kRowNotFoundText, {subject.ToDisplayText(), position.ToDisplayText()});
}

std::string PairText(const TValue& subject, const TValue& position) {
    return "(" + subject.ToDisplayText() + ", " + position.ToDisplayText() + ")";
}

// The current row of a subject's rows for the failure list: its key, then every
// column as name=value.
std::string RowText(const TwwOEDataSet& rows) {
    std::string out;
    for (size_t i = 0; i < rows.Fields().size(); ++i) {
        out += i ? "; " : "";
        out += rows.Fields()[i].Name + "=";
        try {
            const TValue value = rows.ValueAt(int(i));
            out += value.IsNull() ? "NULL" : value.ToDisplayText();
        } catch (const std::exception&) {
            out += "?";
        }
    }
    return out;
}

// The per-subject query's fields for the row condition, found once per opening;
// -1 for a column the result lacks, which then fails on every row as it is reached.
struct TRowFields {
    int index[kRowConditionColumnCount];
    explicit TRowFields(const TwwOEDataSet& rows) {
        for (size_t i = 0; i < kRowConditionColumnCount; ++i)
            index[i] = rows.FindField(kRowConditionColumns[i]->Name);
    }
};

void RenumberRow(TKontOsObjects& o, const TRowFields& fields, int position) {
    std::string rowCondition;
    for (size_t i = 0; i < kRowConditionColumnCount; ++i) {
        const TKontOsColumn& c = *kRowConditionColumns[i];
        const int field = fields.index[i];
        if (field < 0)
            o.tKontOs.RaiseFieldNotFound(c.Name);
        const TValue value = c.DateTime ? TValue::DateTime(ConditionDateTime(o.tKontOs, field))
                                        : o.tKontOs.ValueAt(field);
        AddCondition(rowCondition, c.Name, value);
        // Its condition would name another value, and could match a look-alike row.
        if (!CanBeNamed(o.tKontOs, field, value))
            throw Exception(RowNotFound(o.tKontOs.Value("SUBJEKT"), o.tKontOs.Value("POZ")));
    }
    o.hstmtWork.SetSQL(RenumberStatement(position, rowCondition));
    o.hstmtWork.Execute();
    // A row that no longer matches (changed meanwhile, or stored with trailing
    // blanks a server that does not pad compares) must not pass as renumbered.
    if (o.hstmtWork.RowCount() == 0)
        throw Exception(RowNotFound(o.tKontOs.Value("SUBJEKT"), o.tKontOs.Value("POZ")));
}

// The listing row's subject as its condition, or empty when no condition can name
// it; then the pair is reported and its rows are left alone.
// stop is set when the user chose to end the pass at that report.
std::string SubjectCondition(TKontOsObjects& o, int subjectField, TPassFailures& failures,
                             bool& stop) {
    const TValue subject = o.tKontOsDup.ValueAt(subjectField);
    std::string condition;
    if (!CanBeNamed(o.tKontOsDup, subjectField, subject)) {
        const TValue position = o.tKontOsDup.Value("POZ");
        stop = failures.Report(subject.ToDisplayText(), PairText(subject, position),
                               RowNotFound(subject, position));
        return condition;
    }
    AddCondition(condition, "SUBJEKT", subject);
    return condition;
}

// False when the user stopped the pass before one of the subject's UPDATEs, or at
// the box of one of its failed rows.
bool RenumberSubject(TKontOsObjects& o, const std::string& subjectCondition, TRestoreScript& script,
                     TPassFailures& failures) {
    o.tKontOs.SetSQL(SubjectQuery(subjectCondition));
    o.tKontOs.Open();
    // The listing counted rows of this pair: finding none is told, not passed over.
    if (o.tKontOs.Eof()) {
        const TValue subject = o.tKontOsDup.Value("SUBJEKT");
        const TValue position = o.tKontOsDup.Value("POZ");
        if (failures.Report(subject.ToDisplayText(), PairText(subject, position),
                            RowNotFound(subject, position)))
            return false;
    }
    // The rows just read, all of them, under the condition that read them: the
    // script gives the subject back as it was, however many rows get renumbered. A
    // subject it cannot save is left as it is, each row told why.
    std::string unsaved;
    if (!o.tKontOs.Eof()) {
        try {
            script.AddRows(subjectCondition, o.tKontOs);
        } catch (const Exception& e) {
            unsaved = e.what();
        }
    }
    const TRowFields fields(o.tKontOs);
    int position = 0;
    while (!o.tKontOs.Eof()) {
        if (o.progress.Cancelled())
            return false;
        // Outside the row's trap: without its copy on disk no row may change.
        script.Flush();
        ++position; // a failed row still uses up its number
        try {
            if (!unsaved.empty())
                throw Exception(unsaved);
            RenumberRow(o, fields, position);
        } catch (const std::exception& e) {
            // A statement cut short by Prekini is no row's failure: the pass ends.
            if (StoppedByUser(o, e))
                return false;
            // Nor is a lost connection: the pass cannot go on without it, and the
            // error display says so.
            if (const auto* odbc = dynamic_cast<const EODBC*>(&e);
                odbc && odbc->IsConnectionError())
                throw;
            std::string partner;
            try {
                partner = o.tKontOs.Value("SUBJEKT").ToDisplayText();
            } catch (const std::exception&) {
            }
            const bool stop = failures.Report(partner, RowText(o.tKontOs), e.what());
            DiscardError(e, o.hstmtWork.Connection());
            if (stop)
                return false;
        }
        o.tKontOs.Next();
    }
    return true;
}
} // namespace

void RenumberDuplicates(TKontOsObjects& o) {
    if (!o.HasDuplicates) {
        ShowInformation(o.dialogs, kNoDuplicatesText);
        return;
    }
    if (!Confirm(o.dialogs, kConfirmRenumberText))
        return;
    o.tKontOsDup.First();
    const std::unique_ptr<TRestoreScript> script = OpenRestoreScript(o, TRestoreAction::Renumber);
    TPassFailures failures(o.dialogs, script->Path());
    TProgressPass pass(o.progress, kRenumberProgressText, o.tKontOsDup.RowCount());
    bool cancelled = false;
    int done = 0;
    int subjectField = -1;
    int previous = -1; // listing row whose subject was renumbered last
    try {
        while (!o.tKontOsDup.Eof()) {
            if (subjectField < 0)
                subjectField = o.tKontOsDup.FieldIndex("SUBJEKT");
            const int row = o.tKontOsDup.CurrentRow();
            // The listing is ordered by subject: its further pairs were renumbered with
            // the first, all its rows at once.
            if (previous >= 0 && o.tKontOsDup.SameStoredValue(previous, row, subjectField)) {
                o.tKontOsDup.Next();
                o.progress.Step(++done);
                continue;
            }
            if (o.progress.Cancelled()) {
                cancelled = true;
                break;
            }
            bool stop = false;
            const std::string subjectCondition = SubjectCondition(o, subjectField, failures, stop);
            if (stop) {
                cancelled = true;
                break;
            }
            if (!subjectCondition.empty()) {
                if (!RenumberSubject(o, subjectCondition, *script, failures)) {
                    cancelled = true;
                    break;
                }
                previous = row;
            }
            o.tKontOsDup.Next();
            o.progress.Step(++done);
        }
    } catch (const std::exception& e) {
        if (!StoppedByUser(o, e))
            throw;
        cancelled = true;
    }
    EndPass(o, pass, failures.Closing(cancelled ? kRenumberCancelledText : kRenumberDoneText));
}

bool KeyCondition(const TwwOEDataSet& listing, std::string& condition) {
    const int subjectField = listing.FieldIndex("SUBJEKT");
    const int positionField = listing.FieldIndex("POZ");
    const TValue subject = listing.ValueAt(subjectField);
    const TValue position = listing.ValueAt(positionField);
    // A key its condition cannot name would reach the rows of a look-alike key.
    if (!CanBeNamed(listing, subjectField, subject) ||
        !CanBeNamed(listing, positionField, position))
        return false;
    condition.clear();
    AddCondition(condition, "SUBJEKT", subject);
    AddCondition(condition, "POZ", position);
    return true;
}

void DeleteDuplicates(TKontOsObjects& o) {
    if (!o.HasDuplicates) {
        ShowInformation(o.dialogs, kNoDuplicatesText);
        return;
    }
    if (!Confirm(o.dialogs, kConfirmDeleteText))
        return;
    o.tKontOsDup.First();
    const std::unique_ptr<TRestoreScript> script = OpenRestoreScript(o, TRestoreAction::Delete);
    TProgressPass pass(o.progress, kDeleteProgressText, o.tKontOsDup.RowCount());
    bool cancelled = false;
    int done = 0;
    std::string keyCondition;
    try {
        while (!o.tKontOsDup.Eof()) {
            if (o.progress.Cancelled()) {
                cancelled = true;
                break;
            }
            if (!KeyCondition(o.tKontOsDup, keyCondition))
                throw Exception(
                    FormatText(kKeyNotNamedText, {o.tKontOsDup.Value("SUBJEKT").ToDisplayText(),
                                                  o.tKontOsDup.Value("POZ").ToDisplayText()}));
            // The rows the DELETE is about to take, read with its very condition.
            o.tKontOs.SetSQL(PairQuery(keyCondition));
            o.tKontOs.OpenDirect();
            // A pair whose rows cannot be saved stops the pass before they are deleted.
            if (!o.tKontOs.Eof()) {
                try {
                    script->AddRows(keyCondition, o.tKontOs);
                } catch (const Exception& e) {
                    throw Exception(FormatText(
                        kRowsNotSavedText, {o.tKontOsDup.Value("SUBJEKT").ToDisplayText(),
                                            o.tKontOsDup.Value("POZ").ToDisplayText(), e.what()}));
                }
            }
            o.tKontOs.Close();
            if (o.progress.Cancelled()) {
                cancelled = true;
                break;
            }
            script->Flush();
            o.hstmtWork.SetSQL(DeleteStatement(keyCondition));
            o.hstmtWork.Execute();
            o.tKontOsDup.Next();
            o.progress.Step(++done);
        }
    } catch (const std::exception& e) {
        if (!StoppedByUser(o, e))
            throw;
        cancelled = true;
    }
    EndPass(o, pass, cancelled ? kDeleteCancelledText : kDeleteDoneText);
}
