// msggate_passwd: reads a password from standard input and prints the password_hash line for an
// [account] section of msggate.ini, so no password is ever stored in the file.

#include <cstdio>
#include <iostream>
#include <sodium.h>
#include <string>

int main() {
    if (sodium_init() < 0) {
        std::cerr << "msggate_passwd: libsodium cannot start\n";
        return 1;
    }
    std::string password;
    if (!std::getline(std::cin, password) || password.empty()) {
        std::cerr << "msggate_passwd: give the password on standard input, e.g. msggate_passwd < file\n";
        return 1;
    }
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
        std::cerr << "msggate_passwd: out of memory while hashing\n";
        return 1;
    }
    std::cout << "password_hash = " << hash << "\n";
    return 0;
}
