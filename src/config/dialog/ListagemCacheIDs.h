#pragma once

#include <QList>
#include <QString>

// One learned mapping as the dialog's third tab shows it.
struct RegistroCacheID
{
    QString telefone;
    QString whatsappId;
    QString nomePerfil;
    QString dataRegistro; // the machine's regional date and time format, UTC as stored
};

// Every row of WHATSAPP_IDS in the ID cache file, most recently updated first. The file is opened
// read-write but never created (nothing has been learned until it exists); a table of the earlier
// three-column layout gains NOME_PERFIL. Throws DravolenError when the file cannot be opened or read.
QList<RegistroCacheID> ListarCacheIDs(const QString &caminhoCache);
