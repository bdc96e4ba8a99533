// VesperlineStandIn: the stand-in service as a program, for the demo and for trying the program
// against a service that misbehaves on request.
//
//   VesperlineStandIn [--port N] [--ca-out FILE] [--publish FILE]...
//
// It prints the value for G_CORVANE_HOST and the publisher key, writes its certificate
// authority to FILE (give DEPENDENT/corvane_ca.pem of the program's folder), prints every post,
// and reads commands on standard input: normal, silent, stall, refuse, babble, garbage, vanish,
// reappear, "answer TEXT" (the answer of a later post), quit. The end of standard input, and on
// POSIX systems SIGTERM, SIGINT and SIGHUP, end it like quit: it closes its socket and deletes its
// certificate folder.
#include "standin/VL_StandIn.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>

#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#ifndef _WIN32
#include <pthread.h>
#include <signal.h>
#endif

namespace {

std::mutex g_out_mutex;

void say(const std::string& line) {
    std::lock_guard lock(g_out_mutex);
    std::cout << line << std::endl;
}

void quit_soon() {
    QMetaObject::invokeMethod(
        qApp, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
}

#ifndef _WIN32
/// The signals that end the service in good order.
sigset_t stop_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}
#endif

}  // namespace

int main(int argc, char** argv) {
#ifndef _WIN32
    // Blocked before any thread starts, so every thread inherits the mask and the signals wait
    // for the one thread that takes them with sigwait (no handler runs inside another thread).
    const sigset_t stop_set = stop_signals();
    pthread_sigmask(SIG_BLOCK, &stop_set, nullptr);
#endif
    QCoreApplication app(argc, argv);
    std::uint16_t port = 0;
    std::string ca_out;
    std::vector<std::string> publish;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--port") {
            port = static_cast<std::uint16_t>(std::stoi(argv[i + 1]));
        } else if (option == "--ca-out") {
            ca_out = argv[i + 1];
        } else if (option == "--publish") {
            publish.emplace_back(argv[i + 1]);
        } else {
            std::cerr << "unknown option " << option << "\n";
            return 2;
        }
    }

    vl::standin::StandIn service;
    service.on_post = [](const vl::standin::ReceivedPost& post) {
        const char* verdict = !post.checksum_ok ? "" : *post.checksum_ok ? " [checksum ok]" : " [CHECKSUM BAD]";
        say("POST SerialNum=" + post.serial + " key=" + post.key + verdict);
    };
    try {
        service.start(port);
        for (const auto& path : publish) {
            QFile file(QString::fromStdString(path));
            if (!file.open(QIODevice::ReadOnly)) {
                throw std::runtime_error("cannot read " + path);
            }
            const QByteArray bytes = file.readAll();
            service.publish(std::filesystem::path(path).filename().string(),
                            std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        }
        if (!ca_out.empty()) {
            std::filesystem::create_directories(std::filesystem::path(ca_out).parent_path());
            std::filesystem::copy_file(service.ca_certificate_path(), ca_out,
                                       std::filesystem::copy_options::overwrite_existing);
        }
    } catch (const std::exception& e) {
        std::cerr << "VesperlineStandIn: " << e.what() << "\n";
        return 1;
    }
    say("G_CORVANE_HOST " + service.host());
    say("G_PublisherKey " + service.publisher_key_hex());
    say("CA certificate: " + (ca_out.empty() ? service.ca_certificate_path().string() : ca_out));

#ifndef _WIN32
    std::thread([stop_set] {
        int which = 0;
        if (sigwait(&stop_set, &which) == 0) {
            quit_soon();
        }
    }).detach();
#endif

    std::thread commands([&service] {
        using vl::standin::Behaviour;
        std::string line;
        while (std::getline(std::cin, line)) {
            if (line == "normal") {
                service.set_behaviour(Behaviour::Normal);
            } else if (line == "silent") {
                service.set_behaviour(Behaviour::Silent);
            } else if (line == "stall") {
                service.set_behaviour(Behaviour::Stall);
            } else if (line == "refuse") {
                service.set_behaviour(Behaviour::Refuse);
            } else if (line == "babble") {
                service.set_behaviour(Behaviour::BabbleHuge);
            } else if (line == "garbage") {
                service.set_behaviour(Behaviour::BabbleMalformed);
            } else if (line == "vanish") {
                service.vanish();
            } else if (line == "reappear") {
                service.reappear();
            } else if (line.starts_with("answer ")) {
                service.queue_answer(line.substr(7));
            } else if (line == "quit") {
                break;
            } else if (!line.empty()) {
                say("commands: normal silent stall refuse babble garbage vanish reappear quit, answer TEXT");
                continue;
            }
            say("ok: " + line);
        }
        quit_soon();
    });
    commands.detach();
    const int code = QCoreApplication::exec();
    service.stop();
    // The detached threads may still use the service, so it is not destroyed: its folder goes now.
    service.remove_certificates();
    std::_Exit(code);
}
