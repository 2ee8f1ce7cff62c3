#pragma once

#include <QList>
#include <QString>

// The WhatsApp ID cache (table WHATSAPP_IDS of DravolenCache.db): phone digits -> the serialized
// WhatsApp identifier and the contact's profile name learned from look-up answers.

// One cached mapping as the listing shows it.
struct MapeamentoCacheID
{
    QString telefone;
    QString whatsAppId;
    QString nomePerfil;
    QString dataRegistro; // the machine's regional short date and time format, UTC as stored
};

// The recording itself, on the calling thread: opens (creating) the cache, makes sure of the table
// and its NOME_PERFIL column, then inserts the phone or updates it in place. A blank identifier
// writes nothing, a blank name never clears a stored one. Silent: false when nothing was written.
bool GravarCacheIDAgora(
    const QString &caminhoCache, const QString &Telefone, const QString &WhatsAppID, const QString &NomePerfil);

// Every mapping, most recently updated first. The file is opened without being created (nothing has
// been learned until it exists); a table of the earlier three-column layout gains NOME_PERFIL.
// Throws DravolenError when the file cannot be opened or read.
QList<MapeamentoCacheID> LerCacheIDs(const QString &caminhoCache);
