# The identity of every deliverable, in one place. Each product's build, the generated
# BA::Products constants and the plug-in codes come from these rows.
#
#                   product code   display name              plug-in  settings name   version  power  MIDI revision
ba_product_identity(Morvane        "BA Morvane"              ""       "Morvane"       1.0.8    ON     older)
ba_product_identity(GravikV2       "BA Gravik V2"            GrV2     "Gravik V2"     3.0.2    ON     older)
ba_product_identity(Felder         "BA Felder"               Fldr     "Felder"        1.0.2    ON     newer)
ba_product_identity(Hesperon       "BA Hesperon"             Bhsp     "Hesperon"      1.0.4    ON     older)
ba_product_identity(Ostrel         "BA Ostrel"               Bost     "Ostrel"        1.0.2    ON     older)
ba_product_identity(BAPellow       "BA Pellow"               Bpel     "Pellow"        1.0.5    ON     older)
ba_product_identity(Vantle         "BA Vantle"               Bvan     "Vantle"        1.0.3    ON     newer)
ba_product_identity(QSDelay        "BA Quonset Delay"        QsDl     "QSDelay"       2.1.1    ON     older)
ba_product_identity(QSCleaner      "BA Quonset Cleaner"      QsCl     "QSCleaner"     2.1.1    ON     older)
ba_product_identity(QSChorus       "BA Quonset Chorus"       QsCh     "QSChorus"      2.1.1    ON     older)
ba_product_identity(QSNoiseGate    "BA Quonset Noise Gate"   QsNg     "QSNoiseGate"   2.1.1    ON     older)
ba_product_identity(Skerry         "BA Skerry"               Skry     "Skerry"        1.0.4    OFF    newer)

# Built for the tests only, never installed: the test plug-in in each MIDI-learn revision.
ba_product_identity(FrameworkTest  "BA Framework Test"       BaFt     "Framework Test" 1.0.0   ON     older)
ba_product_identity(FrameworkTestMidi "BA Framework Test MIDI" BaFm   "Framework Test MIDI" 1.0.0 ON  newer)

ba_write_identity_header()
