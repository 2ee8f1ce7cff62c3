#include "app/ProportionalImage.h"

#include <QPainter>

ProportionalImage::ProportionalImage(QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void ProportionalImage::setImage(const QImage &image)
{
    m_image = image;
    update();
}

void ProportionalImage::paintEvent(QPaintEvent *)
{
    if (m_image.isNull())
        return;
    const QSize alvo = m_image.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect area(QPoint((width() - alvo.width()) / 2, (height() - alvo.height()) / 2), alvo);
    QPainter painter(this);
    // A QR code must stay crisp: smoothing blurs its modules when scaled up.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(area, m_image);
}
