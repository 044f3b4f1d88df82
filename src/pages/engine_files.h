// Recognising the Chromium engine on platforms without application bundles:
// by the data files the engine ships beside its executable.
#pragma once

#include <string>

namespace hitname {

// True when `directory` holds the engine's files: the ICU data file, a V8
// start-up snapshot and a resource pack. Browsers and desktop applications
// built on the engine (Chromium, Chrome, Electron and CEF applications) all
// ship these next to their executable; nothing else needs all three.
bool hasChromiumEngineFiles(const std::string& directory);

}  // namespace hitname
