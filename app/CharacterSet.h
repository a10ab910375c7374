#pragma once
// The program's text is UTF-8 throughout, and the ODBC calls it makes are the
// 8-bit ones: the driver manager and the driver read their text in the character
// set of the locale (a driver may take it from the environment, not from this
// process's setlocale). So at start-up the locale's character set is made UTF-8,
// in the process and in its environment, keeping the user's other locale settings.
void UseUtf8CharacterSet();
