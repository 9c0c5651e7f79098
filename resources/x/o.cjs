/* Tallowick skin: a calm light surface with the blue of the "M" icon as the
   accent. Fonts are left to the window, which sets Arial bold per control.
   Sizes stay small because the controls are placed at fixed pixel sizes. */

QWidget#Form1, QMainWindow, QDialog {
    background-color: #eef2f8;
    color: #1d2633;
}

QToolTip {
    background-color: #fffdf2;
    color: #1d2633;
    border: 1px solid #b7c3d4;
    padding: 3px 5px;
}

/* Push buttons: a soft raised face that turns blue under the pointer. */
QPushButton {
    color: #123a80;
    background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ffffff, stop:1 #dfe8f6);
    border: 1px solid #9fb3d3;
    border-radius: 5px;
    padding: 1px 8px;
}
QPushButton:hover {
    color: #ffffff;
    background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #3a7bea, stop:1 #1f5fd1);
    border-color: #1447b0;
}
QPushButton:pressed {
    color: #ffffff;
    background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #1a52bd, stop:1 #1447b0);
    border-color: #0f3a94;
    padding-top: 2px;
    padding-bottom: 0px;
}
QPushButton:focus {
    border: 2px solid #1f5fd1;
}
QPushButton:disabled {
    color: #8a96a8;
    background-color: #e6eaf0;
    border-color: #c3cbd8;
}

/* The transport buttons carry the state of playback in their captions; a
   stronger face sets them apart from the list-building buttons above. */
QPushButton#PushButton1, QPushButton#PushButton4 {
    color: #ffffff;
    background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #3a7bea, stop:1 #1f5fd1);
    border-color: #1447b0;
}
QPushButton#PushButton1:hover, QPushButton#PushButton4:hover {
    background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #5590f0, stop:1 #2a6be0);
}
QPushButton#PushButton1:pressed, QPushButton#PushButton4:pressed {
    background-color: #1447b0;
}
QPushButton#PushButton1:focus, QPushButton#PushButton4:focus {
    border: 2px solid #0c2f78;
}

/* Frames: a light card with the caption set into its top edge. */
QGroupBox {
    background-color: #f7f9fc;
    border: 1px solid #c2cee0;
    border-radius: 6px;
    margin-top: 7px;
    color: #1f5fd1;
}
QGroupBox::title {
    subcontrol-origin: margin;
    subcontrol-position: top left;
    left: 9px;
    padding: 0px 4px;
    background-color: #eef2f8;
}

QLabel {
    color: #3b4a60;
    background: transparent;
}

QRadioButton {
    color: #1d2633;
    background: transparent;
    spacing: 5px;
}
QRadioButton::indicator {
    width: 12px;
    height: 12px;
    border-radius: 7px;
    border: 1px solid #8aa0c4;
    background-color: #ffffff;
}
QRadioButton::indicator:hover {
    border-color: #1f5fd1;
}
QRadioButton::indicator:checked {
    border: 1px solid #1447b0;
    background-color: qradialgradient(cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.5,
        stop:0 #1f5fd1, stop:0.45 #1f5fd1, stop:0.55 #ffffff, stop:1 #ffffff);
}
QRadioButton:focus {
    color: #123a80;
}

/* Sliders: a thin track filled in blue up to a round handle. */
QSlider {
    background: transparent;
}
QSlider::groove:horizontal {
    height: 6px;
    border-radius: 3px;
    background-color: #d3dcea;
    border: 1px solid #b5c3d8;
}
QSlider::sub-page:horizontal {
    border-radius: 3px;
    background-color: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #7fa8f2, stop:1 #1f5fd1);
    border: 1px solid #1a52bd;
}
QSlider::handle:horizontal {
    width: 14px;
    height: 14px;
    margin: -5px 0px;
    border-radius: 8px;
    background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ffffff, stop:1 #dfe8f6);
    border: 1px solid #1f5fd1;
}
QSlider::handle:horizontal:hover {
    background-color: #ffffff;
    border: 2px solid #1447b0;
}

/* The playlist. */
QTreeView, QListView {
    background-color: #ffffff;
    alternate-background-color: #f4f7fc;
    color: #1d2633;
    border: 1px solid #aebdd4;
    border-radius: 4px;
    selection-background-color: #1f5fd1;
    selection-color: #ffffff;
    outline: 0;
}
QTreeView::item:hover {
    background-color: #e3ecfb;
    color: #1d2633;
}
QTreeView::item:selected, QTreeView::item:selected:hover {
    background-color: #1f5fd1;
    color: #ffffff;
}
QTreeView::item:selected:!active {
    background-color: #8fb0e8;
    color: #ffffff;
}
/* The header's empty part right of the one column matches the sections. */
QHeaderView {
    background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #f8fafd, stop:1 #e2e9f4);
    border: none;
    border-bottom: 1px solid #aebdd4;
}
QHeaderView::section {
    background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #f8fafd, stop:1 #e2e9f4);
    color: #123a80;
    border: none;
    border-right: 1px solid #c2cee0;
    border-bottom: 1px solid #aebdd4;
    padding: 2px 6px;
}

QScrollBar:vertical, QScrollBar:horizontal {
    background: #eef2f8;
    border: none;
    margin: 0px;
}
QScrollBar:vertical { width: 12px; }
QScrollBar:horizontal { height: 12px; }
QScrollBar::handle:vertical, QScrollBar::handle:horizontal {
    background: #b9c8df;
    border-radius: 4px;
    margin: 2px;
}
QScrollBar::handle:vertical { min-height: 20px; }
QScrollBar::handle:horizontal { min-width: 20px; }
QScrollBar::handle:hover { background: #1f5fd1; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }

QMessageBox {
    background-color: #eef2f8;
}
QMessageBox QPushButton {
    min-width: 70px;
    padding: 3px 10px;
}
