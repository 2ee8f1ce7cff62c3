#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Where a drop file's attachment may be read from. ARQUIVO is used as the business system writes it
// (a full path, or one relative to the working folder), but anyone who can write a drop file could
// otherwise have any file the program can read sent to any number: whatever ARQUIVO says, nothing is
// read from the program's own data folder (the password key, Config.ini, the cache) nor from the
// system's pseudo-files and devices, and an administrator may name the only folders attachments come
// from (PastasAnexos of section Config, besides the drop folder and "Anexos").
class OrigemAnexo
{
public:
    // The folders as configured; each is resolved once, here. `pastasPermitidas`: PastasAnexos as
    // written (";"-separated; empty: no further limit).
    OrigemAnexo(const QString &pastaDados, const QString &pastaEnvio, const QString &pastaAnexos,
        const QString &pastasPermitidas);
    // For the pass: the data folder, "Anexos" and the working folder as the program has them.
    static OrigemAnexo DoPrograma(const QString &pastaEnvio, const QString &pastasPermitidas);

    struct Anexo
    {
        enum class Situacao {
            Nenhum, // ARQUIVO empty or blank
            Ausente, // nothing there, or a folder or other non-file: the text goes alone
            Recusado, // never sent; `motivo` says why, naming the path
            Lido,
        };
        Situacao situacao = Situacao::Nenhum;
        QString caminho; // where ARQUIVO leads, every link and ".." resolved (empty when nowhere)
        QByteArray conteudo;
        QString motivo;
    };
    // Resolves ARQUIVO, checks where it leads and reads that file there, never through a link put in
    // its way after the check.
    Anexo Ler(const QString &arquivo) const;

    // The reason a resolved path may not be read from; empty when it may.
    QString Recusa(const QString &canonico) const;

private:
    QString m_pastaDados; // resolved; empty when it could not be told, which refuses every path
    bool m_limitada = false; // PastasAnexos names at least one folder
    QStringList m_permitidas; // resolved; those named that exist, the drop folder and "Anexos"
};
