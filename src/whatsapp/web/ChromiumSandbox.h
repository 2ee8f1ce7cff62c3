#pragma once

#include <QString>

// Chromium refuses to run as root with its sandbox on, so both browser engines switch it off then, and
// only then: run as a normal user, the pages keep it.
bool sandboxOffAsRoot();
// The console's line for a program whose browser runs without the sandbox.
QString sandboxOffLine();
