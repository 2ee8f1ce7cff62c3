#pragma once

#include <QString>

class IniFile;

// The program folder: the executable's folder with a trailing separator. Set once at process start
// (tests set it to a folder of their own); attachments ("Anexos") and the link button's pictures
// ("Assets/Img") are found below it, and an older installation kept Config.ini there.
QString CaminhoAplicacao();
void DefinirCaminhoAplicacao(const QString &folder);

// The data folder itself, created with its parents when missing (throws DravolenError with the
// system's text when it cannot be). Also where the password key lives.
QString ObterPastaDados();
// The same for a given common application-data folder; an empty one gives the relative "Dravolen".
QString ObterPastaDados(const QString &commonFolder);

// Full path of Config.ini in the data folder ("Dravolen" under the common application-data folder,
// or the folder named by DRAVOLEN_COMMON_APPDATA). Creates the data folder when missing and brings
// a legacy Config.ini over from the program folder. Throws DravolenError with the system's text when
// the folder cannot be created. Does not create the file.
QString ObterCaminhoConfig();

// Full path of the ID cache database DravolenCache.db in the data folder (created when missing).
QString ObterCaminhoCache();

// A folder of the program's own in the data folder (a browser profile), created when missing, with
// the data folder's permissions also when an earlier version created it. Throws DravolenError when it
// cannot be created.
QString ObterSubpastaDados(const QString &nome);

// Writes each of the nine Mapeamento keys that does not exist yet, with its default, in order.
void CompletarMapeamentoPadrao(IniFile &ini);
