#pragma once
// How long a pass has left by its pace so far, as its progress says it.

#include <string>

// The text under the progress ("Preostali čas: približno 2 min 10 s"), or empty until
// it can be estimated: a few seconds in, with something done and something left.
std::string TimeLeftText(long long done, long long total, long long elapsedMs);
