// The local server stack for trying the client: starts every server on
// 127.0.0.1, prints the demo accounts and the client's settings, and stops
// on Ctrl+C.
//
//     lumo_local_stack [--env FILE] [--data FOLDER]
//
// With --env, the settings are also written to FILE as shell assignments
// (LUMO_CMS_URL=...), once every server is up. With --data, what the servers
// hold is kept in FOLDER, and a later stack on that folder goes on with it.
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>

#include "stack/LocalStack.h"
#include "support/TempDir.h"

int main(int argc, char** argv)
{
    std::string envFile;
    std::string dataFolder;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--env" && i + 1 < argc) {
            envFile = argv[++i];
        } else if (arg == "--data" && i + 1 < argc) {
            dataFolder = argv[++i];
        } else {
            std::cerr << "usage: " << argv[0] << " [--env FILE] [--data FOLDER]\n";
            return 2;
        }
    }

    // Ctrl+C and termination are taken with sigwait below, not by handlers.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    lumo::testing::LocalStack stack(dataFolder);
    std::string error;
    if (!stack.start(&error)) {
        std::cerr << "The local stack did not start: " << error << "\n";
        return 1;
    }

    std::cout << "Lumo local stack on 127.0.0.1\n\nDemo accounts (number / password / name):\n";
    for (const auto& account : stack.accounts())
        std::cout << "  " << account.mobile << "  " << account.password << "  " << account.name << "\n";
    if (!dataFolder.empty() && stack.startedFromDemoData())
        std::cout << "\nKept in " << dataFolder
                  << ": made anew with the demo accounts, friends and no rooms; what changes now is kept for the "
                     "next run.\n";
    else if (!dataFolder.empty())
        std::cout << "\nKept in " << dataFolder
                  << ": accounts, passwords, friends and rooms stay as the last run left them.\n";
    std::cout << "\nSMS code for registering a new number (注册帐号) and a forgotten password (忘记密码): "
              << lumo::testing::LocalStack::smsCode() << "\n";
    std::cout << "\nClient settings:\n";
    std::string assignments;
    for (const auto& [key, value] : stack.settings()) {
        std::string name = "LUMO_";
        for (char c : key)
            name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        std::cout << "  " << name << "=" << value << "\n";
        assignments += "export " + name + "='" + value + "'\n";
    }
    // Everything printed before the settings file appears, so what a script
    // prints once it sees the file comes after.
    std::cout << "\nPress Ctrl+C to stop." << std::endl;
    if (!envFile.empty()) {
        if (!lumo::testing::writeWholeFile(envFile, assignments)) {
            std::cerr << "cannot write " << envFile << "\n";
            return 1;
        }
    }

    int received = 0;
    sigwait(&stopSignals, &received);
    std::cout << "\nStopping the local stack." << std::endl;
    return 0;
}
