#include "client/ShowNews.h"

TFormShowNews *FormShowNews = nullptr;

TFormShowNews::TFormShowNews(QWidget *parent) : QWidget(parent) {}
TFormShowNews::~TFormShowNews() = default;

void TFormShowNews::ShowNewsWindow(const QString &) {}
