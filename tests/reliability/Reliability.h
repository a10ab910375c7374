#pragma once
// What the reliability suites share: the whole table as a snapshot that tells any
// change, and a main that starts the way the program does. Hostile values are written
// in SQL through Lane().Text (ASCII only, so that setting the data up does not depend
// on the character set under test).

#include <QApplication>
#include <QString>
#include <QStringList>
#include <QtTest>
#include <map>
#include <string>

#include "WidgetsTestMain.h"

#include "CharacterSet.h"
#include "ErrorDisplay.h"
#include "TestSupport.h"

// Every row of KontOs by its OPOMBA tag (the one column no statement of the
// program compares): the position, and all other columns as their stored bytes
// in hex (dates to their last stored digit).
struct TRowState {
    std::string Position;
    std::string Values;
    bool operator==(const TRowState& o) const {
        return Position == o.Position && Values == o.Values;
    }
};
using TSnapshot = std::map<std::string, TRowState>;
TSnapshot Snapshot(TTestDb& db);

// Empties KontOs into a fresh heap, so that rows with equal keys come back in the
// order they were inserted, and drops what earlier tests added.
void FreshKontOs(TTestDb& db);

// Texts shown that start with prefix.
int CountStartingWith(const std::vector<std::string>& texts, const std::string& prefix);

// The suites start as the program does (character set first), with widgets.
#define RELIABILITY_MAIN(TestObject) WIDGETS_TEST_MAIN_WITH(TestObject, UseUtf8CharacterSet())
