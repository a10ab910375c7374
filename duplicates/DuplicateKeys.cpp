#include "DuplicateKeys.h"

#include "Condition.h"
#include "DataSet.h"
#include "Exceptions.h"
#include "Hstmt.h"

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

std::string SubjectQuery(const std::string& subjectCondition) {
    return "SELECT * FROM KontOs WHERE " + subjectCondition + " ORDER BY Subjekt,Poz";
}

std::string RenumberStatement(int position, const std::string& rowCondition) {
    return "UPDATE KontOs SET Poz=" + std::to_string(position) + " WHERE " + rowCondition;
}

std::string DeleteStatement(const std::string& keyCondition) {
    return "DELETE FROM KontOs WHERE " + keyCondition;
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
// The columns that single out one row, in the order they are written.
struct TRowColumn {
    const char* name;
    bool dateTime;
};
const TRowColumn kRowColumns[] = {
    {"SUBJEKT", false}, {"POZ", false},      {"KONTOSEBA", false},
    {"TEL", false},     {"EMAIL", false},    {"USERZAP", false},
    {"DATUMZAP", true}, {"USERSPRE", false}, {"DATUMSPRE", true},
};

std::string RowNotFound(const TValue& subject, const TValue& position) {
    return FormatText(kRowNotFoundText, {subject.ToDisplayText(), position.ToDisplayText()});
}

void RenumberRow(TKontOsObjects& o, int position) {
    std::string rowCondition;
    for (const auto& c : kRowColumns) {
        if (c.dateTime)
            AddCondition(rowCondition, c.name, TValue::DateTime(o.tKontOs.AsDateTime(c.name)));
        else
            AddCondition(rowCondition, c.name, o.tKontOs.Value(c.name));
        // Its condition would name another value, and could match a look-alike row.
        if (o.tKontOs.ReadsAsOtherValue(c.name))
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
std::string SubjectCondition(TKontOsObjects& o) {
    const TValue subject = o.tKontOsDup.Value("SUBJEKT");
    std::string condition;
    if (o.tKontOsDup.ReadsAsOtherValue("SUBJEKT")) {
        ShowInformation(o.dialogs, RowNotFound(subject, o.tKontOsDup.Value("POZ")));
        return condition;
    }
    AddCondition(condition, "SUBJEKT", subject);
    return condition;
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
    while (!o.tKontOsDup.Eof()) {
        const std::string subjectCondition = SubjectCondition(o);
        if (subjectCondition.empty()) {
            o.tKontOsDup.Next();
            continue;
        }
        o.tKontOs.SetSQL(SubjectQuery(subjectCondition));
        o.tKontOs.Open();
        // The listing counted rows of this pair: finding none is told, not passed over.
        if (o.tKontOs.Eof())
            ShowInformation(o.dialogs,
                            RowNotFound(o.tKontOsDup.Value("SUBJEKT"), o.tKontOsDup.Value("POZ")));
        int position = 0;
        while (!o.tKontOs.Eof()) {
            ++position; // a failed row still uses up its number
            try {
                RenumberRow(o, position);
            } catch (const std::exception& e) {
                ShowInformation(o.dialogs, e.what());
                DiscardError(e);
            }
            o.tKontOs.Next();
        }
        o.tKontOsDup.Next();
    }
    o.hstmtWork.Close();
    ShowInformation(o.dialogs, kRenumberDoneText);
    ListDuplicates(o);
}

void DeleteDuplicates(TKontOsObjects& o) {
    if (!o.HasDuplicates) {
        ShowInformation(o.dialogs, kNoDuplicatesText);
        return;
    }
    if (!Confirm(o.dialogs, kConfirmDeleteText))
        return;
    o.tKontOsDup.First();
    while (!o.tKontOsDup.Eof()) {
        std::string keyCondition;
        const TValue subject = o.tKontOsDup.Value("SUBJEKT");
        const TValue position = o.tKontOsDup.Value("POZ");
        // A key its condition cannot name would delete the rows of a look-alike key.
        if (o.tKontOsDup.ReadsAsOtherValue("SUBJEKT") || o.tKontOsDup.ReadsAsOtherValue("POZ"))
            throw Exception(
                FormatText(kKeyNotNamedText, {subject.ToDisplayText(), position.ToDisplayText()}));
        AddCondition(keyCondition, "SUBJEKT", subject);
        AddCondition(keyCondition, "POZ", position);
        o.hstmtWork.SetSQL(DeleteStatement(keyCondition));
        o.hstmtWork.Execute();
        o.tKontOsDup.Next();
    }
    o.hstmtWork.Close();
    ShowInformation(o.dialogs, kDeleteDoneText);
    ListDuplicates(o);
}
