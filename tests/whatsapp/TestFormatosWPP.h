#pragma once

#include <QObject>

// The component's pure pieces: number adjustment, number display, the QR picture and its text form.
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
    void qrCodeTexto_data();
    void qrCodeTexto();
    void qrCodeTextoLegivel();
};
