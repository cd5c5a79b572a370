#pragma once

#include <QByteArrayView>

#include <functional>

namespace tellwick {

// Takes out of this process's resident set the pages of its read-only file mappings
// (library code and constants) whose file `which` names, when they hold nothing but the
// file's own bytes: those are the pages the kernel drops by itself under memory pressure
// and reads back when touched (from the page cache, where they usually still are).
// Mappings that were ever written (relocated data) are left alone. `which` names only
// files no other thread unmaps meanwhile: a range unmapped and mapped again for something
// else would lose what was written there. Returns the kilobytes taken out; 0 where the
// system has no such call.
qint64 dropCleanFilePages(const std::function<bool(QByteArrayView path)>& which);

// Notes the files of the program and of the libraries loaded with it: the dynamic loader
// never unloads those, so their mappings stay what they are. Called first thing in
// main(), before any plugin is loaded.
void rememberProgramFiles();
// A file noted by rememberProgramFiles (by its canonical path, as the mappings name it).
bool isProgramFile(QByteArrayView path);

} // namespace tellwick
