// The base library: settings, translation, trace, path macros, HTTP download,
// profile decoding and log-file append.
#pragma once

#include "CodificaAnsi.h"
#include "Curl.h"
#include "FileLog.h"
#include "Impostazioni.h"
#include "Macro.h"
#include "Profilo.h"
#include "ScaricaURL.h"
#include "Traccia.h"
#include "Traduzione.h"
