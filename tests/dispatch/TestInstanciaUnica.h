#pragma once

#include <QObject>

class TestInstanciaUnica : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void segundaInstanciaAvisaETermina();
    void travaDeProcessoMortoETomada();
};
