// main.cpp -- bench-character: the character stream's bodies, then an 8-player room through the real server.
int StreamBodies();
int RoomDown();

int main() {
    const int bodies = StreamBodies();
    return bodies != 0 ? bodies : RoomDown();
}
