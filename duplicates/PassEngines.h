#pragma once
// The passes' engines, each in a file of its own, and what they share.

#include <memory>
#include <string>
#include <vector>

class TBatchEngine;
class TPassFailures;
class TRestoreScript;
class TValue;
class TwwOEDataSet;
struct TKontOsObjects;
struct TPassPreview;
struct TPreviewCell;

std::unique_ptr<TBatchEngine> MakeRenumberPass(TKontOsObjects& o, TRestoreScript& script,
                                               TPassFailures& failures);
// The renumbering's engine with the plan that moves only the extra rows of each pair.
std::unique_ptr<TBatchEngine> MakeMoveExtraPass(TKontOsObjects& o, TRestoreScript& script,
                                                TPassFailures& failures);
std::unique_ptr<TBatchEngine> MakeDeletePass(TKontOsObjects& o, TRestoreScript& script,
                                             TPassFailures& failures);
std::unique_ptr<TBatchEngine> MakeCopiesPass(TKontOsObjects& o, TRestoreScript& script,
                                             TPassFailures& failures);
// Each pass's preview counting line.
std::string RenumberSummary(const TPassPreview& preview);
std::string MoveExtraSummary(const TPassPreview& preview);
std::string DeleteSummary(const TPassPreview& preview);
std::string CopiesSummary(const TPassPreview& preview);

// The message for a listed key whose row cannot be found or named.
std::string RowNotFound(const TValue& subject, const TValue& position);
// A row's cells for a preview, as the grids show them, in the table's column order;
// without SUBJEKT and POZ when the preview shows them itself.
void AddCells(std::vector<TPreviewCell>& cells, const TwwOEDataSet& rows, int row, bool key);
