// gettext-style lookup of user-facing texts: the source text is the key.
#pragma once

#include <QString>

// Returns the translation of `testo`, or the text itself without a catalogue.
// The part from the first "|" on is a translator's note and is never returned.
QString Traduci(const QString &testo);

// Loads a catalogue of "source<TAB>translation" lines (UTF-8); false when unreadable.
bool CaricaCatalogo(const QString &percorso);
