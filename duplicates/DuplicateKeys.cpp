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
    {"SUBJEKT", false}, {"POZ", false},     {"KONTOSEBA", false},
    {"TEL", false},     {"EMAIL", false},   {"USERZAP", false},
    {"DATUMZAP", true}, {"USERSPRE", false}, {"DATUMSPRE", true},
};

void RenumberRow(TKontOsObjects& o, int position) {
    std::string rowCondition;
    for (const auto& c : kRowColumns) {
        if (c.dateTime)
            AddCondition(rowCondition, c.name, TValue::DateTime(o.tKontOs.AsDateTime(c.name)));
        else
            AddCondition(rowCondition, c.name, o.tKontOs.Value(c.name));
    }
    o.hstmtWork.SetSQL(RenumberStatement(position, rowCondition));
    o.hstmtWork.Execute();
    // A row that no longer matches (changed meanwhile, or stored with trailing
    // control characters the condition cannot name) must not pass as renumbered.
    if (o.hstmtWork.RowCount() == 0)
        throw Exception(FormatText(kRowNotFoundText, {o.tKontOs.Value("SUBJEKT").ToDisplayText(),
                                                      o.tKontOs.Value("POZ").ToDisplayText()}));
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
        std::string subjectCondition;
        AddCondition(subjectCondition, "SUBJEKT", o.tKontOsDup.Value("SUBJEKT"));
        o.tKontOs.SetSQL(SubjectQuery(subjectCondition));
        o.tKontOs.Open();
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
        AddCondition(keyCondition, "SUBJEKT", o.tKontOsDup.Value("SUBJEKT"));
        AddCondition(keyCondition, "POZ", o.tKontOsDup.Value("POZ"));
        o.hstmtWork.SetSQL(DeleteStatement(keyCondition));
        o.hstmtWork.Execute();
        o.tKontOsDup.Next();
    }
    o.hstmtWork.Close();
    ShowInformation(o.dialogs, kDeleteDoneText);
    ListDuplicates(o);
}
