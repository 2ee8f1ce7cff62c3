#pragma once

#include <QString>

// The program file's version for the version label: the version resource on Windows, the version
// compiled in elsewhere; "3.0.0.0" when there is none or it cannot be read.
QString ObterVersaoArquivo(const QString &arquivo);

// The file's last-write date in local time as "dd/mm/yyyy"; "15/05/2026" when it cannot be read.
QString ObterDataCompilacao(const QString &arquivo);
