// What unattended runs (the tests) give in place of a person at the screen or a patient server. The shipped
// program sets none of these: each stays off until a test installs it in its own process (File_Dialog_Answer
// and Msg_Box_Answer in FileDialog.h and MessageBox.h are hooks of the same kind).
//
// The tests that start the real programs cannot reach into them, so a build configured with
// -DQN_TEST_SEAMS=ON (the default of a build that trusts the demo update key, which only tests and trials
// make) also reads them from the environment when a program starts:
//   QN_DIALOG_AUTOCLOSE_MS  every modal form and message box closes itself after that many milliseconds
//                           (a message box with its default button)
//   QN_FILE_DIALOG_ANSWER   "a|b|c": each open or save dialog chooses the next name at once, and every dialog
//                           after the last name chooses that one
//   QN_HTTP_TIMEOUT_MS      every HTTP transfer gives up after that many milliseconds
// A build for customers ignores those variables, so no environment can answer the program's questions.
#pragma once

// Milliseconds after which a shown modal form or message box closes itself; -1 leaves them to the user.
extern int Dialog_Auto_Close_Ms;
// Milliseconds after which an HTTP transfer gives up; 0 leaves each transfer its own limit.
extern long Http_Time_Limit_Ms;

// Reads the variables above into the seams in a build made with QN_TEST_SEAMS; nothing otherwise. Each
// program calls it first thing.
void Test_Seams_From_Environment();
// Whether this build reads the seams from the environment (the real-program tests need it).
bool Test_Seams_Built();
