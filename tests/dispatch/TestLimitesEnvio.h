/*
 * Declares a Qt Test class whose private slots run in the order written, those with a _data twin
 * once per data row.
 */
#pragma once

#include <QObject>

class TestLimitesEnvio : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void janelaSilencio_data();
    void janelaSilencio();
    void regras_data();
    void regras();
    void linhaParada_data();
    void linhaParada();
    void noCiclo_data();
    void noCiclo();
    void contagemSobreviveReinicio();
    void pastaINI_data();
    void pastaINI();
    void silencioInvalidoIgnorado();
};
