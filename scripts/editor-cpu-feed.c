/* A JACK client that plays steady pink noise (about -18 dBFS RMS) into the
   ports named on its command line, so that the editor's spectrum always has
   something new to show while scripts/editor-cpu.sh measures it. It waits up
   to 30 s for the ports to appear and then runs until it is terminated. */
#include <jack/jack.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

static jack_port_t* outputs[2];
static uint32_t seed = 0x12345678u;
static float pink[2][3];
static volatile sig_atomic_t stopRequested = 0;

static void requestStop (int sig) { (void) sig; stopRequested = 1; }

static float white (void)
{
    seed = seed * 1664525u + 1013904223u;
    return (float) (int32_t) seed / 2147483648.0f;
}

static int process (jack_nframes_t frames, void* arg)
{
    (void) arg;
    for (int c = 0; c < 2; ++c)
    {
        float* out = (float*) jack_port_get_buffer (outputs[c], frames);
        float* b = pink[c];
        for (jack_nframes_t i = 0; i < frames; ++i)
        {
            /* A three-pole approximation of a -3 dB per octave slope. */
            const float w = white();
            b[0] = 0.99765f * b[0] + w * 0.0990460f;
            b[1] = 0.96300f * b[1] + w * 0.2965164f;
            b[2] = 0.57000f * b[2] + w * 1.0526913f;
            out[i] = 0.05f * (b[0] + b[1] + b[2] + w * 0.1848f);
        }
    }
    return 0;
}

int main (int argc, char** argv)
{
    jack_status_t status;
    jack_client_t* client = jack_client_open ("forkline-noise", JackNoStartServer, &status);
    if (client == NULL)
    {
        fprintf (stderr, "editor-cpu-feed: no JACK server (status 0x%x)\n", (unsigned) status);
        return 1;
    }
    outputs[0] = jack_port_register (client, "out_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    outputs[1] = jack_port_register (client, "out_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback (client, process, NULL);
    signal (SIGTERM, requestStop);
    signal (SIGINT, requestStop);
    if (outputs[0] == NULL || outputs[1] == NULL || jack_activate (client) != 0)
    {
        fprintf (stderr, "editor-cpu-feed: could not start the client\n");
        return 1;
    }

    for (int i = 1; i < argc; ++i)
    {
        int waited = 0;
        while (jack_port_by_name (client, argv[i]) == NULL && waited < 300 && ! stopRequested)
        {
            usleep (100000);
            ++waited;
        }
        if (jack_connect (client, jack_port_name (outputs[(i - 1) % 2]), argv[i]) != 0)
        {
            fprintf (stderr, "editor-cpu-feed: could not connect to %s\n", argv[i]);
            jack_client_close (client);
            return 1;
        }
    }

    while (! stopRequested)
        usleep (100000);
    jack_client_close (client);
    return 0;
}
