#pragma once

#include <QString>

struct ConfigBanco;

// The password the dialog offers for Firebird when the password field is empty. It is a setting,
// SenhaPadraoFB in section Banco of Config.ini (plain or protected like Password), so no installation
// depends on a password fixed in the program; without the key it is the Firebird default.
QString SenhaPadraoFirebird(const ConfigBanco &banco);

// The value used when the key is missing.
QString SenhaPadraoFirebirdInicial();
