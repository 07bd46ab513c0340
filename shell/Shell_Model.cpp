#include "Shell_Model.h"

#include "VCL_DivIvivad_Base.h"

// The environment part first, here: the system start fills the record it resets, so it may not race it.
TShell_Model::TShell_Model()
{
    Doc_Model_Env_Start();
}

TShell_Model::~TShell_Model()
{
    if (m_started.valid())
        m_started.wait();
    Doc_Model_End();
}

void TShell_Model::Start()
{
    if (!m_started.valid() && !m_waited)
        m_started = std::async(std::launch::async, [] { return Doc_Model_Start(); });
}

bool TShell_Model::Wait()
{
    if (!m_waited) {
        Start();
        m_ok = m_started.get();
        m_waited = true;
    }
    return m_ok && Doc_Current != nullptr;
}
