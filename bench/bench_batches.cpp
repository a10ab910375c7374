// bench_batches ROWS REPEATS HOLD_US
//
// Renumbering and deleting ROWS rows through bench_relay (HOLD_US each way, a
// network's round-trip time) on the server of testenv/run (Babelfish through
// FreeTDS), three ways each:
//   program: the pass as the buttons run it (batches of partners, statements many
//            to a round trip, a transaction and a restore script per batch);
//   single:  the same single statements sent one at a time with no transaction,
//            as the passes sent them before: per partner its read, then one UPDATE
//            per row (deleting: per pair its read, then its DELETE);
//   set:     one set-based statement doing the whole change (renumbering:
//            ROW_NUMBER() over each partner's rows in key order).
// Prints RESULT lines: seconds (median) and round trips of each.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "BenchSupport.h"
#include "Condition.h"
#include "Exceptions.h"
#include "KontOsTable.h"

namespace {
// Partners of ten rows: positions 1..9 and one again, every contact its own.
void Seed(TTestDb& db, int rows) {
    const int subjects = rows / 10;
    db.Exec("TRUNCATE TABLE KontOs");
    db.ResetKontOs();
    db.Exec("DROP INDEX IF EXISTS KontOs_Kljuc ON KontOs");
    db.Exec("DECLARE @d TABLE (d int); INSERT INTO @d VALUES (0), (1), (2), (3), (4), (5),"
            " (6), (7), (8), (9);"
            " INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA, TEL, OPOMBA, USERZAP, EMAIL)"
            " SELECT 'S' + RIGHT('0000000' + CAST(s AS varchar(7)), 7),"
            "  CASE WHEN r = 10 THEN s % 9 + 1 ELSE r END,"
            "  'Oseba ' + CAST(s AS varchar(7)) + '/' + CAST(r AS varchar(2)),"
            "  '01 ' + CAST(s * 10 + r AS varchar(9)),"
            "  CASE WHEN r % 3 = 0 THEN NULL ELSE 'Opomba k osebi ' + CAST(r AS varchar(2)) END,"
            "  'ana', 'oseba' + CAST(s AS varchar(7)) + '@primer.si'"
            " FROM (SELECT a.d + 10 * b.d + 100 * c.d + 1000 * e.d + 10000 * f.d + 1 AS s"
            "  FROM @d a, @d b, @d c, @d e, @d f) x,"
            " (SELECT d + 1 AS r FROM @d) y WHERE s <= " +
            std::to_string(subjects));
    db.Exec("CREATE INDEX KontOs_Kljuc ON KontOs (SUBJEKT, POZ)");
}

const char* const kDuplicatedSubjects =
    "SELECT SUBJEKT FROM KontOs GROUP BY SUBJEKT, POZ HAVING COUNT(*) > 1";

std::string SetStatement(bool renumber) {
    if (!renumber)
        return "DELETE FROM KontOs WHERE EXISTS (SELECT 1 FROM (SELECT SUBJEKT, POZ FROM KontOs"
               " GROUP BY SUBJEKT, POZ HAVING COUNT(*) > 1) d WHERE d.SUBJEKT = KontOs.SUBJEKT"
               " AND d.POZ = KontOs.POZ)";
    // Babelfish refuses an UPDATE through a derived table (UPDATE k … FROM (…) k:
    // relation "k" does not exist), so the numbers join back on the contact, which
    // the seeded data holds once per partner.
    return std::string("UPDATE KontOs SET POZ = x.n FROM (SELECT SUBJEKT AS s, KONTOSEBA AS c,"
                       " ROW_NUMBER() OVER (PARTITION BY SUBJEKT ORDER BY POZ) AS n FROM"
                       " KontOs WHERE SUBJEKT IN (") +
           kDuplicatedSubjects + ")) x WHERE KontOs.SUBJEKT = x.s AND KontOs.KONTOSEBA = x.c";
}

// Today's statements before the batches: each partner read, then one UPDATE per row
// in key order (deleting: each pair read, then deleted), every one its own round trip.
void SingleStatements(TProgram& p, bool renumber) {
    ListDuplicates(p.o);
    std::string previous = "\x01";
    for (p.tKontOsDup.First(); !p.tKontOsDup.Eof(); p.tKontOsDup.Next()) {
        std::string condition;
        if (!renumber) {
            if (!KeyCondition(p.tKontOsDup, condition))
                throw std::runtime_error("a key without a condition");
            p.tKontOs.SetSQL(PairQuery(condition));
            p.tKontOs.OpenDirect();
            p.hstmtWork.SetSQL(DeleteStatement(condition, p.tKontOs.RowCount()));
            p.hstmtWork.Execute();
            continue;
        }
        const TValue subject = p.tKontOsDup.Value("SUBJEKT");
        if (subject.AsString() == previous)
            continue;
        previous = subject.AsString();
        AddCondition(condition, "SUBJEKT", subject);
        p.tKontOs.SetSQL(SubjectQuery(condition));
        p.tKontOs.OpenDirect();
        int position = 0;
        for (p.tKontOs.First(); !p.tKontOs.Eof(); p.tKontOs.Next()) {
            std::string row;
            for (const TKontOsColumn* c : kRowConditionColumns)
                AddCondition(row, c->Name,
                             c->DateTime ? TValue::DateTime(ConditionDateTime(
                                               p.tKontOs, p.tKontOs.FindField(c->Name)))
                                         : p.tKontOs.Value(c->Name));
            p.hstmtWork.SetSQL(RenumberStatement(++position, row));
            p.hstmtWork.Execute();
        }
    }
    p.CloseAll();
}

bool NoDuplicatesLeft(TTestDb& db) {
    return db.Scalar("SELECT COUNT(*) FROM (SELECT SUBJEKT, POZ FROM KontOs GROUP BY SUBJEKT,"
                     " POZ HAVING COUNT(*) > 1) d") == "0";
}
} // namespace

int main(int argc, char* argv[]) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_batches ROWS REPEATS HOLD_US\n");
        return 2;
    }
    const int rows = std::atoi(argv[1]);
    const int repeats = std::atoi(argv[2]);
    const int hold = std::atoi(argv[3]);
    try {
        TRelay relay(hold);
        // FreeTDS takes the port from the connection string over the data source's.
        const std::vector<std::string> login = {"Port=" + std::to_string(relay.Port())};
        TTestDb db;
        for (bool renumber : {true, false}) {
            const std::string key = std::string("batches.") + (renumber ? "renumber" : "delete") +
                                    "." + std::to_string(rows);
            std::vector<double> program, single, set;
            double programTurns = 0, singleTurns = 0, setTurns = 0;
            for (int i = 0; i < repeats; ++i) {
                for (int side = 0; side < 3; ++side) {
                    Seed(db, rows);
                    TProgram p(login);
                    ListDuplicates(p.o); // logs in and lists, outside the timing
                    TRelayCount before = relay.Count();
                    const double start = Now();
                    if (side == 0) {
                        if (!p.Run(ActionKind(renumber ? "renumber" : "delete")))
                            throw std::runtime_error("the pass did not end as it should");
                    } else if (side == 1) {
                        SingleStatements(p, renumber);
                    } else {
                        p.hstmtWork.SetSQL(SetStatement(renumber));
                        p.hstmtWork.Execute();
                        p.hstmtWork.Close();
                    }
                    const double seconds = Now() - start;
                    const double turns = relay.Count().turns - before.turns;
                    (side == 0 ? program : side == 1 ? single : set).push_back(seconds);
                    (side == 0 ? programTurns : side == 1 ? singleTurns : setTurns) = turns;
                    if (!NoDuplicatesLeft(db))
                        throw std::runtime_error("a side left duplicated pairs");
                    std::fprintf(stderr, "%s side %d run %d: %.3f s, %.0f round trips\n",
                                 key.c_str(), side, i + 1, seconds, turns);
                }
            }
            Report(key + ".program", Median(program));
            Report(key + ".single", Median(single));
            Report(key + ".set", Median(set));
            Report(key + ".program.turns", programTurns);
            Report(key + ".single.turns", singleTurns);
            Report(key + ".set.turns", setTurns);
            Report(key + ".subjects", rows / 10);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_batches: %s\n", e.what());
        return 1;
    }
    return 0;
}
