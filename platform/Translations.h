// Qt's own texts (its file dialogs, the standard buttons of its dialogs) in the program's language: the
// "qtbase" catalogue of Qt's translations for an index of the language tables (0 English, 1 simplified
// Chinese, 2 traditional Chinese, 3 Japanese, 4 Korean).
#pragma once

#include <cstdint>

// Replaces the catalogue in force. English is Qt's own and needs none. False when there is no application
// object yet, for English, for an index outside 0..4 and when the catalogue is not installed; Qt then
// speaks English.
bool Qt_Translation_Apply(uint8_t Language);
