-- Demo data for KontOs: a few hundred business partners with their contact
-- persons, and a few dozen duplicated (SUBJEKT, POZ) pairs of every kind the
-- program repairs. Everything is computed from row numbers, so every run
-- produces the same table, row for row.
--
-- Run by `testenv/run --demo` with psql after the empty table exists.

BEGIN;

CREATE TEMP TABLE demo_words (
    first_names text[],
    surnames    text[],
    trades      text[],
    places      text[],
    remarks     text[],
    users       text[]
) ON COMMIT DROP;

INSERT INTO demo_words VALUES (
    ARRAY['Janez', 'Marija', 'Franc', 'Ana', 'Marko', 'Maja', 'Luka', 'Nina', 'Žiga', 'Špela',
          'Matej', 'Tjaša', 'Jože', 'Mojca', 'Anže', 'Urška', 'Rok', 'Nataša', 'Boštjan',
          'Petra', 'Primož', 'Katja', 'Matjaž', 'Barbara', 'Gašper', 'Irena', 'Aleš', 'Darja',
          'Tomaž', 'Saša', 'Blaž', 'Metka', 'Uroš', 'Živa', 'Miha', 'Polona', 'Jure', 'Vesna',
          'Grega', 'Alenka', 'Domen', 'Neža'],
    ARRAY['Novak', 'Horvat', 'Kovačič', 'Krajnc', 'Zupančič', 'Potočnik', 'Kovač', 'Mlakar',
          'Kos', 'Vidmar', 'Golob', 'Turk', 'Božič', 'Kralj', 'Korošec', 'Zupan', 'Bizjak',
          'Hribar', 'Kavčič', 'Rozman', 'Šuštar', 'Žagar', 'Petek', 'Kolar', 'Košir', 'Jerman',
          'Oblak', 'Žnidaršič', 'Močnik', 'Štrukelj', 'Pečnik', 'Čeh', 'Jereb', 'Mrak', 'Vovk',
          'Lesjak', 'Rupnik', 'Kuhar', 'Dolenc', 'Sever', 'Žibert', 'Šinkovec', 'Debeljak'],
    ARRAY['kovinarstvo', 'gradnje', 'mizarstvo', 'elektro', 'avtoservis', 'tiskarna', 'pekarna',
          'vrtnarstvo', 'trgovina', 'racunovodstvo', 'transport', 'steklarstvo', 'instalacije'],
    ARRAY['bled', 'kranj', 'celje', 'koper', 'ptuj', 'maribor', 'ljubljana', 'novomesto',
          'jesenice', 'murskasobota', 'velenje', 'postojna', 'idrija', 'kamnik', 'skofjaloka'],
    ARRAY['Pokličite dopoldne.', 'Odgovorna za nabavo.', 'Vodja računovodstva.',
          'Račune pošiljajte samo po e-pošti.', 'Na dopustu do konca meseca.',
          'Direktor podjetja.', 'Kontakt za reklamacije.', 'Ob petkih ni dosegljiv.',
          'Govori nemško in angleško.', 'Naročila sprejema le pisno.',
          'Nova kontaktna oseba od januarja.', 'Pooblaščena za podpis pogodb.',
          'Skladišče, prevzem blaga.', 'Želi ponudbo do 15. v mesecu.'],
    ARRAY['ADMIN', 'MKOVAC', 'JNOVAK', 'SHORVAT', 'TZUPAN', 'PKRALJ']
);

-- ASCII for e-mail addresses: Slovenian letters lose their caron, the rest is dropped.
CREATE FUNCTION pg_temp.demo_ascii(t text) RETURNS text LANGUAGE sql IMMUTABLE AS $$
    SELECT regexp_replace(translate(lower(t), 'čšžćđ', 'cszcd'), '[^a-z0-9.-]', '', 'g')
$$;

-- One landline (+386 1 234 56 78) or mobile (+386 41 123 456) number per seed.
CREATE FUNCTION pg_temp.demo_phone(seed int) RETURNS text LANGUAGE sql IMMUTABLE AS $$
    SELECT CASE WHEN seed % 3 = 0
        THEN '+386 ' || (ARRAY['31', '40', '41', '51', '70'])[1 + seed % 5] || ' '
             || (200 + (seed * 389) % 800)::text || ' '
             || lpad(((seed * 7919) % 1000)::text, 3, '0')
        ELSE '+386 ' || (ARRAY['1', '2', '3', '4', '5', '7'])[1 + seed % 6] || ' '
             || (200 + (seed * 467) % 800)::text || ' '
             || lpad(((seed * 31) % 100)::text, 2, '0') || ' '
             || lpad(((seed * 97) % 100)::text, 2, '0')
    END
$$;

-- Partners: 260 numbered codes and a few short codes, 1 to 4 contacts each at
-- positions 1, 2, 3...
CREATE TEMP TABLE demo_partners ON COMMIT DROP AS
SELECT n, 'P' || lpad(n::text, 5, '0') AS subjekt, 1 + (n * 7) % 4 AS contacts,
       w.trades[1 + n % array_length(w.trades, 1)] || '-'
           || w.places[1 + (n * 7) % array_length(w.places, 1)] || '.si' AS domain
FROM generate_series(1, 260) AS n, demo_words AS w
UNION ALL
SELECT 260 + i::int, code, 1 + (i::int * 5) % 4, pg_temp.demo_ascii(code) || '.si'
FROM unnest(ARRAY['GOSTLIPA', 'MIZARKOS', 'AVTOHRIBAR', 'PEKARNAZ', 'TISKCELJE', 'ELEKTRO-M',
                  'VRTNARBLED', 'KMETIJAMRAK', 'ŠPORT-ŠIŠKA', 'ČISTILNICA', 'O''BRIEN', 'TRANSPTUJ'])
     WITH ORDINALITY AS c(code, i);

INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA, TEL, OPOMBA, DATUMZAP, USERZAP, DATUMSPRE, USERSPRE, EMAIL)
SELECT p.subjekt,
       k,
       w.first_names[1 + (p.n * 13 + k * 7) % array_length(w.first_names, 1)] || ' '
           || w.surnames[1 + (p.n * 17 + k * 11) % array_length(w.surnames, 1)],
       pg_temp.demo_phone(p.n * 4 + k),
       CASE WHEN (p.n + k) % 3 = 0 THEN NULL
            ELSE w.remarks[1 + (p.n * 5 + k) % array_length(w.remarks, 1)] END,
       z.datumzap,
       w.users[1 + (p.n + k) % array_length(w.users, 1)],
       s.datumspre,
       CASE WHEN s.datumspre IS NULL THEN NULL
            ELSE w.users[1 + (p.n * 3 + k) % array_length(w.users, 1)] END,
       CASE WHEN (p.n * 7 + k) % 11 = 0 THEN NULL
            ELSE pg_temp.demo_ascii(w.first_names[1 + (p.n * 13 + k * 7) % array_length(w.first_names, 1)]
                                    || '.' || w.surnames[1 + (p.n * 17 + k * 11) % array_length(w.surnames, 1)])
                 || '@' || p.domain END
FROM demo_partners AS p
CROSS JOIN generate_series(1, 4) AS k
CROSS JOIN demo_words AS w
-- Entered at midnight, at a time of day, or (old imports) never dated.
CROSS JOIN LATERAL (
    SELECT CASE (p.n + k) % 4
        WHEN 0 THEN NULL
        WHEN 1 THEN timestamp '2014-01-06' + ((p.n * 37 + k * 11) % 3300) * interval '1 day'
        ELSE timestamp '2014-01-06' + ((p.n * 37 + k * 11) % 3300) * interval '1 day'
             + ((7 * 3600 + (p.n * 1237 + k * 619) % 36000)) * interval '1 second'
    END AS datumzap
) AS z
-- Changed later by someone, or never changed.
CROSS JOIN LATERAL (
    SELECT CASE WHEN (p.n * 3 + k) % 5 < 2 OR z.datumzap IS NULL THEN NULL
        WHEN (p.n + k) % 2 = 0 THEN date_trunc('day', z.datumzap) + ((p.n + k * 13) % 400) * interval '1 day'
        ELSE date_trunc('day', z.datumzap) + ((p.n + k * 13) % 400) * interval '1 day'
             + (8 * 3600 + (p.n * 941 + k * 353) % 32000) * interval '1 second'
    END AS datumspre
) AS s
WHERE k <= p.contacts
ORDER BY p.n, k;

-- Two rows on one pair: every 11th numbered partner got a second contact entered
-- under a position already taken.
INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA, TEL, OPOMBA, DATUMZAP, USERZAP, DATUMSPRE, USERSPRE, EMAIL)
SELECT p.subjekt,
       1 + p.n % p.contacts,
       w.first_names[1 + (p.n * 3 + 5) % array_length(w.first_names, 1)] || ' '
           || w.surnames[1 + (p.n * 19 + 2) % array_length(w.surnames, 1)],
       pg_temp.demo_phone(p.n * 4 + 9),
       'Vnešeno dvakrat pod isto pozicijo.',
       timestamp '2023-03-01' + (p.n % 200) * interval '1 day' + (28800 + p.n * 97) * interval '1 second',
       w.users[1 + p.n % array_length(w.users, 1)],
       NULL,
       NULL,
       pg_temp.demo_ascii(w.first_names[1 + (p.n * 3 + 5) % array_length(w.first_names, 1)]
                          || '.' || w.surnames[1 + (p.n * 19 + 2) % array_length(w.surnames, 1)])
           || '@' || p.domain
FROM demo_partners AS p
CROSS JOIN demo_words AS w
WHERE p.n <= 260 AND p.n % 11 = 5
ORDER BY p.n;

-- The cases with a story of their own.
INSERT INTO KontOs (SUBJEKT, POZ, KONTOSEBA, TEL, OPOMBA, DATUMZAP, USERZAP, DATUMSPRE, USERSPRE, EMAIL) VALUES
    -- Three rows on one pair.
    ('P00007', 1, 'Marija Kovačič', '+386 1 425 18 30', 'Tajništvo.',
     '2019-05-14 09:12:44', 'MKOVAC', NULL, NULL, 'marija.kovacic@vrtnarstvo-ptuj.si'),
    ('P00007', 1, 'Žiga Šuštar', '+386 41 555 120', NULL,
     '2019-05-14', 'ADMIN', '2021-11-02 13:40:00', 'JNOVAK', 'ziga.sustar@vrtnarstvo-ptuj.si'),
    ('P00150', 2, 'Špela Horvat', '+386 2 620 44 10', 'Vodja nabave.',
     '2020-02-03 10:00:00', 'SHORVAT', NULL, NULL, 'spela.horvat@vrtnarstvo-bled.si'),
    ('P00150', 2, 'Janez Novak', '+386 2 620 44 11', NULL,
     NULL, 'ADMIN', NULL, NULL, NULL),
    -- Several duplicated pairs on one partner.
    ('P00042', 1, 'Nataša Žnidaršič', '+386 3 490 22 70', 'Nabava.',
     '2018-09-20 08:30:15', 'TZUPAN', NULL, NULL, 'natasa.znidarsic@elektro-murskasobota.si'),
    ('P00042', 2, 'Boštjan Čeh', '+386 3 490 22 71', 'Skladišče.',
     '2018-09-20 08:31:02', 'TZUPAN', NULL, NULL, 'bostjan.ceh@elektro-murskasobota.si'),
    ('P00042', 3, 'Urška Močnik', '+386 3 490 22 72', NULL,
     '2018-09-20', 'TZUPAN', '2022-01-10', 'PKRALJ', 'urska.mocnik@elektro-murskasobota.si'),
    ('ČISTILNICA', 1, 'Metka Žagar', '+386 4 201 33 90', 'Lastnica.',
     '2016-04-11 14:05:00', 'PKRALJ', NULL, NULL, 'metka.zagar@cistilnica.si'),
    ('ČISTILNICA', 2, 'Uroš Žagar', '+386 31 882 004', NULL,
     '2016-04-11 14:05:00', 'PKRALJ', NULL, NULL, 'uros.zagar@cistilnica.si'),
    -- Two rows without a position on one partner.
    ('P00091', NULL, 'Tomaž Štrukelj', '+386 5 630 10 20', 'Pozicija ni bila vnesena.',
     '2017-07-07 07:07:07', 'ADMIN', NULL, NULL, 'tomaz.strukelj@kovinarstvo-novomesto.si'),
    ('P00091', NULL, 'Živa Petek', '+386 5 630 10 21', 'Pozicija ni bila vnesena.',
     '2017-07-07 07:07:09', 'ADMIN', NULL, NULL, 'ziva.petek@kovinarstvo-novomesto.si'),
    ('ŠPORT-ŠIŠKA', NULL, 'Gašper Šinkovec', '+386 1 510 77 40', NULL,
     NULL, 'JNOVAK', NULL, NULL, 'gasper.sinkovec@sport-siska.si'),
    ('ŠPORT-ŠIŠKA', NULL, 'Neža Debeljak', '+386 1 510 77 41', 'Trgovina na Celovški.',
     '2021-06-30', 'JNOVAK', NULL, NULL, 'neza.debeljak@sport-siska.si'),
    -- Single quotes in the key and in the names.
    ('O''BRIEN', 1, 'Patrick O''Brien', '+386 1 300 12 12', 'Govori angleško.',
     '2022-08-01 11:20:30', 'MKOVAC', NULL, NULL, 'patrick.obrien@obrien.si'),
    ('O''BRIEN', 1, 'Mary O''Brien', '+386 1 300 12 13', 'Žena g. O''Briena.',
     '2022-08-01 11:21:00', 'MKOVAC', NULL, NULL, 'mary.obrien@obrien.si'),
    ('GOSTLIPA', 1, 'Gostilna pri ''Lipi''', '+386 4 574 80 00', 'Splošni kontakt, rezervacije.',
     '2015-03-02', 'SHORVAT', '2020-10-05 16:45:00', 'ADMIN', 'info@gostlipa.si'),
    ('GOSTLIPA', 1, 'Franc Lipovšek', '+386 4 574 80 01', 'Kuhar, ''šef'' kuhinje.',
     '2015-03-02', 'SHORVAT', NULL, NULL, 'franc.lipovsek@gostlipa.si'),
    -- Entered with milliseconds, as applications store them.
    ('P00200', 1, 'Miha Oblak', '+386 7 332 45 67', NULL,
     '2023-01-16 12:34:56.789', 'ADMIN', '2023-02-01 08:00:00.125', 'MKOVAC', 'miha.oblak@tiskarna-maribor.si'),
    -- Two rows equal in every compared column (an import run twice): only the
    -- remark tells them apart, which the program does not compare.
    ('P00123', 3, 'Anže Kolar', '+386 1 234 56 78', 'Uvoženo iz starega sistema.',
     '2016-11-30 15:00:00', 'ADMIN', NULL, NULL, 'anze.kolar@gradnje-ljubljana.si'),
    ('P00123', 3, 'Anže Kolar', '+386 1 234 56 78', 'Uvoženo iz starega sistema (ponovni uvoz).',
     '2016-11-30 15:00:00', 'ADMIN', NULL, NULL, 'anze.kolar@gradnje-ljubljana.si');

COMMIT;
