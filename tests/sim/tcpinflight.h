#pragma once
// Whether a TCP connection still carries bytes: written at one end and not
// yet taken in by the other end's socket. Where the other end is a socket
// of this process (a driver under test talking to a simulated device over
// the loopback), both ends' counters are compared, so the answer does not
// wait on delayed acknowledgements; otherwise only this end's unsent and
// unacknowledged bytes count.

bool TcpConnectionCarriesBytes(int fd);
