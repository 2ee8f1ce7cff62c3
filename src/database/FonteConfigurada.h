#pragma once

#include "config/ConfiguracaoIni.h"
#include "config/Mapeamento.h"

#include <QByteArray>
#include <QString>
#include <memory>

// The data source, the mapping and the dispatch rules as Config.ini states them now. The file is read
// once and again only when it changed (rewritten by the dialog, by hand or replaced), so a statement
// costs no read of the file. Any thread; a snapshot never changes once made.
struct FonteConfigurada
{
    QString caminho; // the Config.ini it was read from
    ConfigBanco banco;
    MapeamentoCampos mapeamento;
    ConfigGeral geral; // the dispatch rules, for work that settles records outside a pass
    ConfigMonitor monitor; // the status table kept in the same data source
    // TFDConnection::chaveConfiguracao of a connection configured from `banco`: connections kept for
    // another key belong to settings that are no longer the file's.
    QByteArray chaveConexao;

    bool modoPastaINI() const;

    // The data folder's Config.ini (ObterCaminhoConfig), as it stands.
    static std::shared_ptr<const FonteConfigurada> Atual();
    static std::shared_ptr<const FonteConfigurada> Atual(const QString &caminhoConfig);
    // `fixada` (the settings some work keeps to, such as the source a record was handed over from),
    // or the data folder's Config.ini as it stands when there is none.
    static std::shared_ptr<const FonteConfigurada> FixadaOuAtual(const std::shared_ptr<const FonteConfigurada> &fixada);
};
