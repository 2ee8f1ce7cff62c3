#pragma once

#include <QHash>
#include <QSet>
#include <QString>

// Tells a drop file the business system may still be writing from one it has finished: a file is
// taken once neither its size nor its modification time has changed for JanelaMs. A modification
// time that old is enough by itself; a recent one (or one ahead of this machine's clock, as a file
// share's may be) is trusted only after the same size and time were seen JanelaMs earlier.
// Used on the pass's thread only; it lives across passes.
class ArquivosEstaveis
{
public:
    static constexpr qint64 JanelaMs = 2000;

    // `agora` and `modificadoMs` in ms since the epoch. False: leave the file for a later pass.
    bool Estavel(const QString &caminho, qint64 tamanho, qint64 modificadoMs, qint64 agora);
    // The file changed while it was being read; it starts its wait again.
    void Alterado(const QString &caminho, qint64 tamanho, qint64 modificadoMs, qint64 agora);
    // Forgets the files that are no longer in the folder.
    void Manter(const QSet<QString> &caminhos);

private:
    struct Visto
    {
        qint64 tamanho;
        qint64 modificadoMs;
        qint64 desde;
    };
    QHash<QString, Visto> m_vistos;
};
