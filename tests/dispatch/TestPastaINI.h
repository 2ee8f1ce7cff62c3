/*
 * Declares the Qt Test slots of the folder tests; a slot ending in _data fills the table for the
 * test named before that suffix.
 */
#pragma once

#include <QObject>

class TestPastaINI : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void arquivosDeEnvio();
    void pastaAusenteOuVazia_data();
    void pastaAusenteOuVazia();
    void textoLongoCortado();
    void secaoRepetida();
    void origemDoAnexo_data();
    void origemDoAnexo();
    void somenteArquivosComuns();
    void trocadoPorFifoAntesDeAbrir();
    void esperaArquivoAssentar_data();
    void esperaArquivoAssentar();
    void arquivoCrescendoDuranteOPasso();
};
