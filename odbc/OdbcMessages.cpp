/*
 * Holds the Slovenian wording users see for timeouts and lost connections.
 */
#include "OdbcMessages.h"

const char* const kTimeoutText =
    "Strežnik ni odgovoril v dovoljenem času čakanja. Vzrok je lahko zaklep, ki ga drži "
    "drug uporabnik.";

const char* const kConnectionLostText = "Povezava s strežnikom je prekinjena.";
