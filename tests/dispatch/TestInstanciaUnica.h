#pragma once

#include <QObject>

class TestInstanciaUnica : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void donoDaTrava_data();
    void donoDaTrava();
    void segundaInstanciaAvisaETermina();
    void travaDeOutroProcesso_data();
    void travaDeOutroProcesso();
    void discoCheio_data();
    void discoCheio();
    // Last: a quit request stays set for the rest of the program.
    void pastaSomenteLeitura();
    void encerramentoDuranteAEspera();
};
