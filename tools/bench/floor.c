/* The C floor of the end-to-end benchmark: the least a program can do for the service's work
 * on Linux, to measure the service against on the same machine in the same run.
 *
 * It posts one health report at start, then reads a code scanner and a thermometer on two
 * serial ports (raw, 115200 8N1) with one poll loop; every code line (ended by CR or LF) and
 * every thermometer block (the "T body" line ends it) becomes one plain HTTP/1.1 POST over a new
 * TCP connection to 127.0.0.1:PORT, whose answer's status line is read before the connection
 * is closed. No TLS, no redirects, no checks of the device text: a floor, not a client.
 *
 *   floor PORT SCANNER THERMOMETER
 *
 * It writes "Serial port opened." to standard error once per port, as the service does.
 *
 * Built with -DFLOOR_TLS and linked with OpenSSL (statically, as the service links it), it has
 * two more modes; built without, it holds no TLS library at all:
 *
 *   floor --tls-init PORT SCANNER THERMOMETER
 *
 * The same, with OpenSSL initialised at start as libcurl initialises it (its configuration file
 * read, its built-in engines loaded): the least memory a program holds that must be able to
 * speak https. It still posts plain HTTP.
 *
 *   floor --https PORT SCANNER THERMOMETER
 *
 * Every POST over TLS to https://127.0.0.1:PORT: at start OpenSSL is initialised as above and
 * one TLS context made with the system's CA bundle (/etc/ssl/certs/ca-certificates.crt) parsed
 * once, TLS 1.2 at least, the server's certificate and its address verified, no session cache
 * and no tickets; then for every message a new TCP connection, a full handshake, the request
 * written, the answer's status line read, close_notify sent and the connection closed.
 *
 *   floor --https PORT SCANNER THERMOMETER CERTIFICATE KEY
 *
 * The same, presenting a client certificate when the server asks for one: the PEM certificate
 * (with any intermediates) and its unencrypted PEM key are read once at start into the one
 * context and checked against each other; every handshake then sends the certificate and signs
 * with the key, the least a client presenting a certificate can do. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#ifdef FLOOR_TLS
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#endif
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

static struct sockaddr_in server;
#ifdef FLOOR_TLS
static SSL_CTX *tls; /* --https: the one context, made at start */

/* OpenSSL initialised with the flags libcurl's OpenSSL back end gives it. */
static int tls_init(void) {
    return OPENSSL_init_ssl(OPENSSL_INIT_ENGINE_ALL_BUILTIN | OPENSSL_INIT_LOAD_CONFIG, NULL) == 1 ? 0 : -1;
}

/* certificate and key: the client certificate's PEM files, or NULL for none. */
static int tls_context(const char *certificate, const char *key) {
    tls = SSL_CTX_new(TLS_client_method());
    if (!tls) return -1;
    if (certificate && (SSL_CTX_use_certificate_chain_file(tls, certificate) != 1 ||
                        SSL_CTX_use_PrivateKey_file(tls, key, SSL_FILETYPE_PEM) != 1 ||
                        SSL_CTX_check_private_key(tls) != 1))
        return -1;
    SSL_CTX_set_min_proto_version(tls, TLS1_2_VERSION);
    SSL_CTX_set_session_cache_mode(tls, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_options(tls, SSL_OP_NO_TICKET);
    SSL_CTX_set_verify(tls, SSL_VERIFY_PEER, NULL);
    if (SSL_CTX_load_verify_locations(tls, "/etc/ssl/certs/ca-certificates.crt", NULL) != 1) return -1;
    return X509_VERIFY_PARAM_set1_ip_asc(SSL_CTX_get0_param(tls), "127.0.0.1") == 1 ? 0 : -1;
}

/* One exchange over TLS on the connected socket s: full handshake, request, status line. */
static int exchange_tls(int s, const char *request, int n, char *answer, int size) {
    SSL *ssl = SSL_new(tls);
    if (!ssl) return -1;
    int got = -1;
    if (SSL_set_fd(ssl, s) == 1 && SSL_connect(ssl) == 1 && SSL_write(ssl, request, n) == n) {
        got = SSL_read(ssl, answer, size);
        SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    return got;
}
#else
static const void *tls; /* never set: no TLS in this build */
static int exchange_tls(int s, const char *request, int n, char *answer, int size) {
    (void)s, (void)request, (void)n, (void)answer, (void)size;
    return -1;
}
#endif

static int post(const char *target, const char *body, size_t length) {
    char request[1024];
    int n = snprintf(request, sizeof request,
                     "POST %s HTTP/1.1\r\nHost: 127.0.0.1:%u\r\n"
                     "Content-Type: application/json; charset=utf-8\r\nContent-Length: %zu\r\n\r\n%.*s",
                     target, (unsigned)ntohs(server.sin_port), length, (int)length, body);
    if (n < 0 || (size_t)n >= sizeof request) return -1;
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    int one = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    char answer[512];
    int ok = connect(s, (struct sockaddr *)&server, sizeof server) == 0;
    if (tls)
        ok = ok && exchange_tls(s, request, n, answer, (int)sizeof answer) > 12;
    else
        ok = ok && send(s, request, (size_t)n, MSG_NOSIGNAL) == n && recv(s, answer, sizeof answer, 0) > 12;
    ok = ok && memcmp(answer, "HTTP/1.1 2", 10) == 0;
    close(s);
    return ok ? 0 : -1;
}

static int open_port(const char *path) {
    int fd = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct termios t;
    if (tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        cfsetspeed(&t, B115200);
        t.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS);
        t.c_cflag |= CS8 | CLOCAL | CREAD;
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        tcsetattr(fd, TCSANOW, &t);
    }
    fputs("Serial port opened.\n", stderr);
    return fd;
}

struct line {
    char text[256];
    size_t length;
};

/* Feeds bytes; calls done() for every line ended by CR or LF (empty lines skipped). */
static void feed(struct line *l, const char *data, size_t n, void (*done)(const char *, size_t)) {
    for (size_t i = 0; i < n; ++i) {
        char c = data[i];
        if (c == '\r' || c == '\n') {
            if (l->length) done(l->text, l->length);
            l->length = 0;
        } else if (l->length < sizeof l->text) {
            l->text[l->length++] = c;
        }
    }
}

static void on_code(const char *text, size_t n) {
    char body[300];
    int m = snprintf(body, sizeof body, "{\"data\":\"%.*s\"}", (int)n, text);
    if (post("/api/dpnetwork?clientId=floor", body, (size_t)m) != 0) fputs("POST failed\n", stderr);
}

static char ambient[32], object[32];

static void copy_value(char *to, const char *text, size_t n) {
    const char *eq = memchr(text, '=', n);
    size_t start = eq ? (size_t)(eq - text) + 1 : n, k = 0;
    while (start < n && text[start] == ' ') ++start;
    while (start < n && k < 31 && text[start] != ',') to[k++] = text[start++];
    to[k] = 0;
}

static void on_measurement_line(const char *text, size_t n) {
    if (n > 11 && memcmp(text, "T Ambience", 10) == 0) copy_value(ambient, text, n);
    else if (n > 9 && memcmp(text, "T Object", 8) == 0) copy_value(object, text, n);
    else if (n > 7 && memcmp(text, "T body", 6) == 0) {
        char body_value[32], body[200];
        copy_value(body_value, text, n);
        int m = snprintf(body, sizeof body, "{\"ambient\":%s,\"object\":%s,\"body\":%s}", ambient,
                         object, body_value);
        if (post("/api/dpnetwork/temperature?clientId=floor", body, (size_t)m) != 0)
            fputs("POST failed\n", stderr);
    }
}

int main(int argc, char **argv) {
#ifdef FLOOR_TLS
    int tls_mode = 0; /* 1: --tls-init, 2: --https */
    const char *certificate = NULL, *key = NULL; /* --https with a client certificate */
    if (argc == 5 && strcmp(argv[1], "--tls-init") == 0) tls_mode = 1;
    else if ((argc == 5 || argc == 7) && strcmp(argv[1], "--https") == 0) tls_mode = 2;
    if (tls_mode == 2 && argc == 7) {
        certificate = argv[5];
        key = argv[6];
        argc -= 2;
    }
    if (tls_mode) {
        --argc;
        ++argv;
    }
    if (argc != 4) {
        fputs("usage: floor [--tls-init | --https] PORT SCANNER THERMOMETER\n"
              "       floor --https PORT SCANNER THERMOMETER CERTIFICATE KEY\n",
              stderr);
        return 2;
    }
    if ((tls_mode >= 1 && tls_init() != 0) ||
        (tls_mode == 2 && tls_context(certificate, key) != 0)) {
        fputs("cannot set up OpenSSL\n", stderr);
        ERR_print_errors_fp(stderr);
        return 1;
    }
    signal(SIGPIPE, SIG_IGN); /* SSL_write on a connection the server closed */
#else
    if (argc != 4) {
        fputs("usage: floor PORT SCANNER THERMOMETER\n", stderr);
        return 2;
    }
#endif
    server.sin_family = AF_INET;
    server.sin_port = htons((unsigned short)atoi(argv[1]));
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const char health[] = "{\"status\":\"UNKNOWN\"}";
    if (post("/api/dpnetwork?clientId=floor&healthcheck=true", health, sizeof health - 1) != 0)
        fputs("POST failed\n", stderr);
    struct pollfd ports[2] = {{open_port(argv[2]), POLLIN, 0}, {open_port(argv[3]), POLLIN, 0}};
    if (ports[0].fd < 0 || ports[1].fd < 0) {
        perror("open");
        return 1;
    }
    static struct line lines[2];
    void (*done[2])(const char *, size_t) = {on_code, on_measurement_line};
    for (;;) {
        if (poll(ports, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return 1;
        }
        for (int i = 0; i < 2; ++i) {
            if (!(ports[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            ssize_t n = read(ports[i].fd, buffer, sizeof buffer);
            if (n <= 0) return 0;
            feed(&lines[i], buffer, (size_t)n, done[i]);
        }
    }
}
