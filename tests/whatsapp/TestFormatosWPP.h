#pragma once

#include <QObject>

// The component's pure pieces: number adjustment, number display and the QR picture.
class TestFormatosWPP : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void ajustarNumero_data();
    void ajustarNumero();
    void formatarNumero_data();
    void formatarNumero();
    void qrCodeEmPng();
    void qrCodeVazio();
};
