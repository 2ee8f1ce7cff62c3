#pragma once

#include <QImage>
#include <QWidget>

// A picture drawn centred and scaled to fit its widget, keeping its proportions (the QR code).
class ProportionalImage : public QWidget
{
    Q_OBJECT
public:
    explicit ProportionalImage(QWidget *parent = nullptr);

    void setImage(const QImage &image);
    QImage image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_image;
};
