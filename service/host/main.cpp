// valdorin-client-service: watches the identification devices and reports to the server.
#include "program.hpp"

int main(int argc, char** argv) { return vc::serviceMain(argc, argv); }
