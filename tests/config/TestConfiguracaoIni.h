/*
 * Declares the Qt Test fixture for the settings structures; its private slots are found through
 * the meta-object, and a slot and its _data partner are paired by name alone.
 */
#pragma once

#include <QObject>
#include <QTemporaryDir>

class TestConfiguracaoIni : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void driversListadosVoltamAoIdentificador();
    void bancoIdaEVolta();
    void bancoChavesAusentesEVazias();
    void geralLeitura_data();
    void geralLeitura();
    void geralProtecao_data();
    void geralProtecao();
    void motor_data();
    void motor();
    void navegador_data();
    void navegador();
    void limiteMemoria_data();
    void limiteMemoria();
    void marcarComoLida_data();
    void marcarComoLida();

private:
    QScopedPointer<QTemporaryDir> m_dir;
    /* Value of the variable before init() changed it, for cleanup(). */
    QByteArray m_savedCommon;
    QString arquivo() const;
};
