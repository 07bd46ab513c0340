#include "Shell_Model.h"

#include "VCL_DivIvivad_Base.h"

// The environment part first, here: the system start fills the record it resets, so it may not race it.
TShell_Model::TShell_Model()
    : m_started((Doc_Model_Env_Start(), std::async(std::launch::async, [] { return Doc_Model_Start(); })))
{
}

TShell_Model::~TShell_Model()
{
    Wait();
    Doc_Model_End();
}

bool TShell_Model::Wait()
{
    if (!m_waited) {
        m_ok = m_started.get();
        m_waited = true;
    }
    return m_ok && Doc_Current != nullptr;
}
