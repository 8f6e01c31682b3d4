#pragma once

class form1;

// The start-up fetch of the date window and the Initiate command.
class DateWindowCommands
{
public:
    explicit DateWindowCommands(form1 &window) : m_window(window) {}

    void Timer1_Timer();
    void Cmd_Initiate_Click();
    void EnableHarvestControls();

private:
    void buildDateWindowRequest();
    void setDateWindowTarget();

    form1 &m_window;
};
