// The help window "도움말": one page of the shop's help server in the embedded browser.
#pragma once

#include "Forms.h"
#include "VCL_WebView.h"

class TForm_Web : public TForm
{
public:
    // 852 x 586, centred on its owner.
    explicit TForm_Web(QWidget* owner = nullptr);

    // Set by the opener before the modal show; opened on the first activation.
    String Address;
    TWebView* Web;
    bool Opened() const { return m_opened; }

private:
    bool m_opened = false;
};
