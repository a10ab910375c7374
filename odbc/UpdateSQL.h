#pragma once
// The insert, update and delete statements kept with a dataset for editing it
// through the dataset. We change rows only by statements of our own, so these are
// held and never run; they document the column list.

#include <string>

struct TOEUpdateSQL {
    std::string InsertSQL;
    std::string ModifySQL;
    std::string DeleteSQL;
};
