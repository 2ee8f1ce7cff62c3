#pragma once

#include <QString>

// `dravolen --instalar-wa-js ARQUIVO`: copies a wa-js bundle or npm package tarball into the data
// folder's wa-js subfolder once it has passed the same check the engines make at their start, in a
// blank page of the engine Config.ini names (WEB when it names none with a browser), and when it is
// newer than the built-in one, which would be used otherwise. One line on standard output; the exit
// code: 0 installed, 1 not. Needs a QGuiApplication (the browser) and runs its event loop until done.
int InstalarWaJs(const QString &arquivo);
